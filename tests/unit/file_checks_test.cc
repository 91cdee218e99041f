/*
 * Tests check_existing_files against the two-entry table TableFixture builds, where entry 0 is the
 * file "abc" and entry 1 the file "empty". Each case gets a fresh Scratch root and table, turns on
 * the option, host or entry flag it needs, runs the check through capture, and compares the
 * result, the entry flags and the exact text printed. Option and host flags are process-wide, so
 * each is cleared right after the run that set it.
 */
#include <gtest/gtest.h>

#include "table_fixture.h"
#include "transaction/file_checks.h"

namespace
{

const std::string k_create_hint = "To have this hfxinstaller create this file please use the  "
                                  "'-create' option on the hfxinstaller.\n";

}  // namespace

// The destination of "empty" is missing; what happens depends on the flags.
TEST(FileChecks, MissingDestination)
{
    // One missing-destination case: which flag is on, the expected result and skip flag, and the
    // expected output tail or error template.
    struct {
        const char *what;
        // Set to 1 just before the run and back to 0 just after it.
        int32_t *global;          // option or host flag to set
        // A pointer to member, so one table can turn on different flags of entry 1.
        int32_t fileDef::*field;  // entry flag to set
        int result;
        int skip;
        std::string out_tail, err;
        // Only the last two cases set this to false, leaving the destination's directory absent.
        bool directory = true;  // the destination's directory is there
    } cases[] = {
        {"optional", nullptr, &fileDef::optional, 1, 1, " not required, skipping\n", ""},
        {"create option", &g_create, nullptr, 1, 0,
         "' does not exist - this installer will create it.\n", ""},
        {"entry create", nullptr, &fileDef::create, 1, 0,
         "' does not exist - this installer will create it.\n", ""},
        {"appliance host", &g_on_appliance, nullptr, 1, 0,
         "' does not exist - this installer will create it.\n", ""},
        {"storage appliance", &g_cofferapp, nullptr, 1, 0,
         "' does not exist - this installer will create it.\n", ""},
        {"none", nullptr, nullptr, 0, 0, "", "File %s does not exist.\n" + k_create_hint},
        // The installer makes no directories: the installation would fail.
        {"entry create, no directory", nullptr, &fileDef::create, 0, 0, "",
         "Cannot create %s: %d does not exist.\n", false},
        {"create option, no directory", &g_create, nullptr, 0, 0, "",
         "Cannot create %s: %d does not exist.\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        TableFixture table(root);
        // Entry 0 exists, so each run prints its checksum line before anything about entry 1.
        root.write(k_abc_path, "original abc\n");
        std::string path = root.at(k_empty_path);
        // Strips the last component, e.g. "<root>/stashwell/bin/empty" gives
        // "<root>/stashwell/bin".
        std::string dir = path.substr(0, path.rfind('/'));
        if (c.directory)
            Scratch::make_dirs(dir);
        if (c.global)
            *c.global = 1;
        if (c.field)
            g_files[1].*c.field = 1;
        Outcome run = capture(check_existing_files);
        if (c.global)
            *c.global = 0;
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(g_files[1].skip, c.skip);
        // Entry 1 is marked missing whichever flag applies. Entry 0 was found, so its flag stays
        // 0.
        EXPECT_EQ(g_files[1].was_missing, 1);
        EXPECT_EQ(g_files[0].was_missing, 0);
        // The destination was written with "original abc\n", so its checksum differs from the
        // payload's and the check goes on.
        std::string abc_line = "Checksum of original at " + root.at(k_abc_path) +
                               ": 1669779153, Checksum of file in the installer: 1219131554\n";
        if (c.result) {
            // The skip message starts with the bare path. The create message starts with "File '"
            // and its tail closes the quote.
            std::string shown = c.skip ? path + c.out_tail : "File '" + path + c.out_tail;
            EXPECT_EQ(run.out, abc_line + shown);
        } else {
            // The templates use %s for the path and %d for the missing directory. Both are filled
            // in here before the exact comparison.
            std::string err = c.err;
            err.replace(err.find("%s"), 2, path);
            if (err.find("%d") != std::string::npos)
                err.replace(err.find("%d"), 2, dir);
            EXPECT_EQ(run.err, err);
        }
    }
}

// The destination gets the same three bytes as entry 0's payload, so both checksums are equal. The
// check refuses that unless allow_identical is set or the name is one of the two exempt names.
TEST(FileChecks, IdenticalPayloadIsRefusedUnlessAllowedOrExempt)
{
    struct {
        const char *name;
        int allow;
        int result;
    } cases[] = {
        {"abc", 0, 0},
        {"abc", 1, 1},
        {"my_versioninfo.txt", 0, 1},
        {"swdb_run_sql.sh", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch root;
        TableFixture table(root);
        g_files[0].name = c.name;
        g_files[0].allow_identical = c.allow;
        // Makes the missing "empty" destination harmless, so only entry 0 decides the result.
        g_files[1].optional = 1;
        root.write(std::string("/stashwell/bin/") + c.name, "abc");
        Outcome run = capture(check_existing_files);
        EXPECT_EQ(run.result, c.result);
        if (!c.result) {
            EXPECT_EQ(run.err, "The checksum of the file \" " + root.at(k_abc_path) +
                                   " \" is same as the one in the installer\n"
                                   "You are trying to overwrite a binary with itself\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

// Neither 11 nor 22 is the destination's checksum, 1669779153. The check warns on stderr but still
// returns 1.
TEST(FileChecks, UnexpectedOriginalOnlyWarns)
{
    Scratch root;
    TableFixture table(root);
    static const uint32_t originals[] = {11, 22};
    g_files[0].orig_checksums = originals;
    g_files[0].num_orig_checksums = 2;
    g_files[1].optional = 1;
    root.write(k_abc_path, "original abc\n");
    Outcome run = capture(check_existing_files);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "For file " + root.at(k_abc_path) + ":\nUnexpected checksum 1669779153\n");
}

// A link that points at itself makes opening fail with too many levels of links. replace_symlink
// decides between announcing a replacement and failing.
TEST(FileChecks, SymbolicLinkLoop)
{
    for (int replace : {1, 0}) {
        SCOPED_TRACE(replace);
        Scratch root;
        TableFixture table(root);
        g_files[1].optional = 1;
        Scratch::make_dirs(root.at("/stashwell/bin"));
        ASSERT_EQ(symlink(root.at(k_abc_path).c_str(), root.at(k_abc_path).c_str()), 0);
        g_files[0].replace_symlink = replace;
        Outcome run = capture(check_existing_files);
        EXPECT_EQ(run.result, replace);
        EXPECT_EQ(g_files[0].was_missing, 1);
        if (replace) {
            // Compares only the first 47 characters, the length of that notice.
            EXPECT_EQ(run.out.substr(0, 47), "Symbolic link detected.  This will be replaced\n");
        } else {
            EXPECT_EQ(run.err, "Cannot open " + root.at(k_abc_path) +
                                   ": Too many levels of symbolic links\n");
        }
    }
}

// The file has mode 0644, so the other user the check runs as can read it but not open it for
// writing.
TEST(FileChecks, UnwritableDestination)
{
    Scratch root;
    TableFixture table(root);
    g_files[1].optional = 1;
    root.write(k_abc_path, "original abc\n", 0644);
    REQUIRE_ROOT_FOR_ANOTHER_USER();
    Outcome run = capture_as_nobody(check_existing_files);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Unable to open " + root.at(k_abc_path) + " for writing. Cannot proceed.\n");
}

// Both destinations exist, so -create is not needed. The case decides whether the check asks,
// continues by itself, or stays silent, and whether g_create is cleared.
TEST(FileChecks, CreateOptionNotNeeded)
{
    struct {
        const char *what;
        int32_t *mode;
        std::string answers;
        int create_after;
        std::string out_tail;
    } cases[] = {
        {"yes", nullptr, "y\n", 0, "Continue the installation without create option?  [y,n] (y) "},
        {"no", nullptr, "n\n", 1, "Continue the installation without create option?  [y,n] (y) "},
        {"no questions", &g_no_questions, "", 0, "Continuing installation without create option\n"},
        {"force", &g_force, "", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        TableFixture table(root);
        root.write(k_abc_path, "original abc\n");
        root.write(k_empty_path, "original empty\n");
        g_create = 1;
        if (c.mode)
            *c.mode = 1;
        Outcome run = capture(check_existing_files, c.answers);
        if (c.mode)
            *c.mode = 0;
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(g_create, c.create_after);
        // With g_force no summary line is printed. Otherwise the summary comes just before the
        // prompt or notice that ends the output.
        std::string epilogue =
            c.mode == &g_force ? "" : "None of the files in the installer need to be created\n";
        // Keeps substr below from throwing when the output is shorter than expected.
        ASSERT_GE(run.out.size(), epilogue.size() + c.out_tail.size());
        EXPECT_EQ(run.out.substr(run.out.size() - epilogue.size() - c.out_tail.size()),
                  epilogue + c.out_tail);
        // g_create is set again at the top of each case, because the run may leave it at 1.
        g_create = 0;
    }
}
