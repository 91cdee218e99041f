// Where a refusal's own words would lead an administrator astray, one more
// line tells the real state; what a check passes, the installation passes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

const char k_patch_id[] = "HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3";
const char k_copy[] = "/usr/zelvo/pack/HFX/Stashwell_8.1.0/PET4242_SET98765_HFX3_rerozU_x86/"
                      "hfxinstaller";

struct Host {
    FakeHost host;
    explicit Host(const Patch &patch = product_patch())
    {
        add_product(host);
        host.add_installer(build_installer(patch));
    }
};

}  // namespace

TEST(TruthfulLines, InstallingAnInstalledPatchSaysSo)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    ASSERT_EQ(t.host.run({"-force", "-no_questions"}).status, 0);
    std::string before = t.host.tree("/usr/zelvo/stashwell") + t.host.read(k_record);
    for (const auto &args : {std::vector<std::string>{"-force", "-no_questions"},
                             std::vector<std::string>{"-system_check"}}) {
        SCOPED_TRACE(args[0]);
        RunResult run = t.host.run(args);
        EXPECT_EQ(run.status, 1);
        std::string said = std::string(k_patch_id) +
                           " is already installed under /usr/zelvo; nothing was changed.\n";
        EXPECT_NE(run.err.find("You are trying to overwrite a binary with itself\n" + said),
                  std::string::npos)
            << run.err;
        EXPECT_NE(mask_times(run.log).find(said), std::string::npos);
        EXPECT_EQ(t.host.tree("/usr/zelvo/stashwell") + t.host.read(k_record), before);
    }
}

TEST(TruthfulLines, UninstallingAPatchThatIsNotInstalledSaysSo)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    std::string said = std::string(k_patch_id) +
                       " is not installed under /usr/zelvo; there is nothing to uninstall.\n";
    // Never installed: no saved files at all.
    RunResult never = t.host.run({"-uninstall", "-no_questions"});
    EXPECT_EQ(never.status, 1);
    EXPECT_TRUE(never.err.ends_with(said)) << never.err;
    // Installed and uninstalled: the backup directory is there, empty; the
    // advice to force fails, and both runs say why.
    ASSERT_EQ(t.host.run({"-force", "-no_questions"}).status, 0);
    ASSERT_EQ(t.host.run({"-uninstall", "-force", "-no_questions"}).status, 0);
    std::string before = t.host.tree("/usr/zelvo/stashwell");
    for (const auto &args : {std::vector<std::string>{"-uninstall", "-no_questions"},
                             std::vector<std::string>{"-uninstall", "-force", "-no_questions"}}) {
        SCOPED_TRACE(args.size());
        RunResult run = t.host.run(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.ends_with(said)) << run.err;
        EXPECT_EQ(t.host.tree("/usr/zelvo/stashwell"), before);
    }
    // An installed patch is not told so.
    ASSERT_EQ(t.host.run({"-force", "-no_questions"}).status, 0);
    EXPECT_EQ(t.host.run({"-uninstall", "-force", "-no_questions"}).err.find("is not installed"),
              std::string::npos);
}

// The installer makes files, never directories: the check fails where the
// installation would.
TEST(TruthfulLines, CreatingIntoAMissingDirectoryFailsTheCheck)
{
    E2E_REQUIRE_HOSTS();
    Patch patch =
        product_patch("", "\n[[file]]\nsource = \"p/newtool\"\ndir = \"/stashwell/tools\"\n"
                          "create = true\n");
    patch.files["p/newtool"] = "a new tool\n";
    Host t(patch);
    std::string before = t.host.tree("/usr/zelvo/stashwell");
    const std::string refusal = "Cannot create /usr/zelvo/stashwell/tools/newtool: "
                                "/usr/zelvo/stashwell/tools does not exist.\n";
    RunResult check = t.host.run({"-system_check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(refusal + "\nBig Failure in check existing files \n"),
              std::string::npos)
        << check.err;
    RunResult install = t.host.run({"-force", "-no_questions"});
    EXPECT_EQ(install.status, 1);
    EXPECT_NE(install.err.find(refusal), std::string::npos) << install.err;
    EXPECT_EQ(install.out.find("Installation complete"), std::string::npos);
    EXPECT_EQ(t.host.tree("/usr/zelvo/stashwell"), before);
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
    // With the directory in place the same installation passes.
    t.host.mkdir("/usr/zelvo/stashwell/tools");
    EXPECT_EQ(t.host.run({"-system_check"}).status, 0);
    EXPECT_EQ(t.host.run({"-force", "-no_questions"}).status, 0);
    EXPECT_EQ(t.host.read("/usr/zelvo/stashwell/tools/newtool"), "a new tool\n");
}

// An installer started through another path to its own kept copy (a link,
// or the copy itself) is told what the copy onto itself is.
TEST(TruthfulLines, TheInstallerReachedThroughALinkIsItsOwnCopy)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    ASSERT_EQ(t.host.run({"-force", "-no_questions"}).status, 0);
    ASSERT_EQ(t.host.run({"-uninstall", "-force", "-no_questions"}).status, 0);
    ASSERT_TRUE(t.host.exists(k_copy));
    ASSERT_EQ(unlink(t.host.host_path("/hfxinstaller").c_str()), 0);
    ASSERT_EQ(symlink(k_copy, t.host.host_path("/hfxinstaller").c_str()), 0);
    RunResult run = t.host.run({"-force", "-no_questions"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Source and dest are the same, copy_file cannot complete\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Cannot open destination file"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Text file busy"), std::string::npos) << run.err;
    EXPECT_EQ(t.host.read(k_catalogd), "new catalogd\n");
}

// A directory where the session log belongs cannot be written as the log.
TEST(TruthfulLines, ADirectoryAtTheSessionLog)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    t.host.mkdir("/usr/zelvo/pack/pack.history");
    RunResult run = t.host.run({"-force", "-no_questions"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Cannot open /usr/zelvo/pack/pack.history for writing, cannot continue\n");
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
}

// A store the installation refuses fails the system check as well.
TEST(TruthfulLines, TheCheckRefusesWhatTheInstallationRefuses)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    t.host.mkdir("/usr/zelvo/pack");
    ASSERT_EQ(mkfifo(t.host.host_path("/usr/zelvo/pack/tmp_pack.summary").c_str(), 0644), 0);
    RunResult install = t.host.run({"-force", "-no_questions"});
    RunResult check = t.host.run({"-system_check"});
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(check.status, 1);
    const std::string refusal = "\nRefusing /usr/zelvo/pack/tmp_pack.summary: ";
    EXPECT_NE(install.err.find(refusal), std::string::npos) << install.err;
    EXPECT_NE(check.err.find(refusal), std::string::npos) << check.err;
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
}
