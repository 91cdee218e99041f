// The uninstallation's decisions that only show when something is off: a
// restore that fails, and a missing saved copy that must make a later
// unexplained file a refusal.
#include <gtest/gtest.h>

#include "common/checked.h"
#include "table_fixture.h"
#include "transaction/uninstall.h"

namespace
{

const char k_record_line[] = "HFX_8.1.0_PET1001_SET2002_HFX3\n";

// A product root with the lister, the record and the patch store's paths.
void lay_out_store(const Scratch &root)
{
    root.write("/stashwell/bin/swps", "#!/bin/sh\necho 'SW  processes'\necho '------------'\n",
               0755);
    root.write("/pack/pack.summary", k_record_line);
    use_backup_dir(root);
    copy_fits(g_pack_store_root, PATH_BUFF_SIZE, root.path.c_str());
    copy_fits(g_pack_summary_file, PATH_BUFF_SIZE, root.at("/pack/pack.summary").c_str());
    copy_fits(g_tmp_pack_summary_file, PATH_BUFF_SIZE, root.at("/pack/tmp_pack.summary").c_str());
}

Outcome run_uninstall(void)
{
    return capture([] { return uninstall(g_pack_uninstall_dir); });
}

}  // namespace

// A saved copy that cannot be copied back: the run says so, ends with 1, and
// keeps the saved copies and its journal so that the next run finishes.
TEST(Uninstall, ARestoreThatFailsIsReportedAndKeepsTheSavedFiles)
{
    Scratch root;
    TableFixture table(root);
    lay_out_store(root);
    root.write(k_abc_path, "abc");
    root.write(k_empty_path, "");
    root.write(std::string(k_backup) + "/abc", "original abc\n");
    Scratch::make_dirs(root.at(std::string(k_backup) + "/empty"));  // cannot be copied
    Outcome run = run_uninstall();
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.err.find("ERROR, copying file. Uninstall has failed\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\nNot deleting saved files at " + root.at(k_backup) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(root.read(k_abc_path), "original abc\n");
    EXPECT_EQ(root.read(std::string(k_backup) + "/abc"), "original abc\n");
    EXPECT_TRUE(root.exists(std::string(k_backup) + "/hfxinstaller.journal"));
}

// Once one entry's saved copy is missing, a later entry whose installed file
// is not the patch's is refused, although its own saved copy exists: nothing
// may be removed on the strength of a guess.
TEST(Uninstall, AMissingCopyMakesALaterUnexplainedFileARefusal)
{
    Scratch root;
    TableFixture table(root);
    lay_out_store(root);
    g_force = g_no_questions = 1;
    root.write(k_abc_path, "abc");  // the patch's file, its saved copy gone
    root.write(k_empty_path, "changed since");
    root.write(std::string(k_backup) + "/empty", "changed since");
    Outcome run = run_uninstall();
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.out.find("Continuing due to force option.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Checksum mismatch. HFX installer and installed file do not match.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(root.read(k_abc_path), "abc");
    EXPECT_EQ(root.read(k_empty_path), "changed since");
    EXPECT_EQ(root.read("/pack/pack.summary"), k_record_line);
    EXPECT_FALSE(root.exists(std::string(k_backup) + "/hfxinstaller.journal"));
}
