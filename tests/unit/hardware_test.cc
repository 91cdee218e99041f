/*
 * Tests check_hardware, which compares each entry's version_tag with the installed version file,
 * or with the master version file when tag_in_master is set. Both files are read below
 * g_extract_location. Every misfit that is not skipped is reported on stderr and in the session
 * log, and nothing goes to stdout. The tests set g_files and g_extract_location per case and reset
 * them afterwards, and they reset the display between cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/hardware.h"
#include "product/patch_store.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// One file's part in a case: its tag and flags.
struct Tagging {
    const char *tag;
    int in_master;
    int skip;
};

// The report expected for one misfitting file. contents is the line shown, without its newline.
std::string misfit(const std::string &contents, const std::string &tag, const char *file)
{
    return "Stashwell version installed does not match hardware build type.\nVersion file "
           "contents:" +
           contents + "\nHFXinstaller hardware build type: " + tag + "\nFile: " + file + "\n";
}

}  // namespace

TEST(Hardware, Cases)
{
    // A line of 1306 characters with a space at index 1300. cut_line keeps its first 1279
    // characters.
    const std::string long_line = std::string(1300, 'x') + " 8.1.0";
    const std::string long_tag(1300, 'y');
    const std::string cut_line = long_line.substr(0, 1279);
    // A null master leaves the master file unwritten.
    const char *absent = nullptr;
    struct {
        const char *name;
        const char *master;   // master version file, or absent
        std::string version;  // version file (absent when "-")
        // Matches the first three entries of g_files. An empty tag with zero flags leaves an entry
        // out of the comparison.
        Tagging files[3];
        int result;
        std::string err;
    } cases[] = {
        {"master line fits",
         "HW-ALPHA\n",
         "Stashwell 8.1.0\n",
         {{"HW-ALPHA", 1, 0}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
        {"master line differs",
         "HW-BETA\n",
         "Stashwell 8.1.0\n",
         {{"HW-ALPHA", 1, 0}, {"", 0, 0}, {"", 0, 0}},
         0,
         misfit("HW-BETA", "HW-ALPHA", "abc")},
        {"no master file, a master tag",
         absent,
         "Stashwell 8.1.0\n",
         {{"HW-ALPHA", 1, 0}, {"", 0, 0}, {"", 0, 0}},
         0,
         "Stashwell installation does not appear to be a server. \nCannot continue.\n"},
        {"no master file, no master tag",
         absent,
         "Stashwell-rerozU 8.1.0\n",
         {{"rerozU", 0, 0}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
        {"empty master file, empty master tag",
         "",
         "Stashwell 8.1.0\n",
         {{"", 1, 0}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
        {"tag anywhere in the version line",
         absent,
         "Stashwell-rerozU 8.1.0\n",
         {{"zU 8", 0, 0}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
        {"space rule: a space where the tag ends",
         absent,
         "Stashwell-Y 8.1.0\n",
         {{"Stashwell-X", 0, 0}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
        {"space rule: no space there",
         absent,
         "Stashwell-YZ 8.1.0\n",
         {{"Stashwell-X", 0, 0}, {"", 0, 0}, {"", 0, 0}},
         0,
         misfit("Stashwell-YZ 8.1.0", "Stashwell-X", "abc")},
        {"space rule: tag as long as the line",
         absent,
         "Stashwell 8\n",
         {{"XXXXXXXXXXX", 0, 0}, {"", 0, 0}, {"", 0, 0}},
         0,
         misfit("Stashwell 8", "XXXXXXXXXXX", "abc")},
        {"space rule on the whole line beyond the cut",
         absent,
         long_line + "\n",
         {{long_tag.c_str(), 0, 0}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
        {"the version line shown is cut to 1279 characters",
         absent,
         long_line + "\n",
         {{"8.1.0", 0, 0}, {"", 0, 0}, {"", 0, 0}},
         0,
         misfit(cut_line, "8.1.0", "abc")},
        {"two misfits, two reports",
         absent,
         "Stashwell 8.1.0\n",
         {{"T1", 0, 0}, {"T2", 0, 0}, {"", 0, 0}},
         0,
         misfit("Stashwell 8.1.0", "T1", "abc") + misfit("Stashwell 8.1.0", "T2", "empty")},
        {"a skipped misfit",
         absent,
         "Stashwell 8.1.0\n",
         {{"T1", 0, 1}, {"", 0, 0}, {"", 0, 0}},
         1,
         ""},
    };
    for (const auto &c : cases) {
        ScratchTree root;
        // Points into root.path, so it is reset to null before root can go away.
        g_extract_location = root.path.data();
        if (c.master)
            root.write("/stashwell/version", c.master);
        root.write("/stashwell/bin/version", c.version);
        for (int i = 0; i < 3; i++) {
            g_files[i].version_tag = c.files[i].tag;
            g_files[i].tag_in_master = c.files[i].in_master;
            g_files[i].skip = c.files[i].skip;
        }
        Capture out(1), err(2);
        EXPECT_EQ(check_hardware(), c.result) << c.name;
        EXPECT_EQ(err.text(), c.err) << c.name;
        EXPECT_EQ(out.text(), "") << c.name;
        // The session log must hold exactly what went to stderr.
        EXPECT_EQ(root.take_log(""), c.err) << c.name;
        display_reset_for_tests();
    }
    for (int i = 0; i < 3; i++) {
        g_files[i].version_tag = "";
        g_files[i].tag_in_master = g_files[i].skip = 0;
    }
    g_extract_location = nullptr;
}

// A missing version file and an empty one fail with different messages. The empty-file message has
// a leading space after the newline.
TEST(Hardware, VersionFileUnreadable)
{
    g_files[0].version_tag = "rerozU";
    struct {
        const char *name;
        bool exists;
        const char *message;
    } cases[] = {
        {"no version file", false, "Cannot determine Stashwell hardware.\nCannot read file: "},
        {"empty version file", true,
         "Cannot determine Stashwell hardware.\n Cannot read line from file: "},
    };
    for (const auto &c : cases) {
        ScratchTree root;
        g_extract_location = root.path.data();
        // The directory exists in both cases, so only the file's presence differs.
        root.make_dir("/stashwell/bin");
        if (c.exists)
            root.write("/stashwell/bin/version", "");
        Capture out(1), err(2);
        EXPECT_EQ(check_hardware(), 0) << c.name;
        std::string expected = c.message + root.at("/stashwell/bin/version") + "\n";
        EXPECT_EQ(err.text(), expected) << c.name;
        EXPECT_EQ(out.text(), "") << c.name;
        EXPECT_EQ(root.take_log(""), expected) << c.name;
        display_reset_for_tests();
    }
    g_files[0].version_tag = "";
    g_extract_location = nullptr;
}

// In vCenter mode the check reads the plug-in's version file below the root
// that setup_paths left: the plug-in's fixed root.
TEST(Hardware, VCenterReadsBelowTheFixedRoot)
{
    // setup_paths uses fixed host paths, so the check has to run inside a fake host tree.
    SKIP_UNLESS_FAKE_HOST();
    const std::string below_root = "/var/TELVswvcPlugin/HFX/opt/TELVswvcPlugin/version.txt";
    const std::string line = "VERSION Telvarin Stashwell Plugin for vCenter 4.0.1\n";
    struct {
        const char *name;
        bool below_root_exists;
        int result;
        std::string err;
    } cases[] = {
        {"file below the fixed root", true, 1, ""},
        {"only the plug-in's own file", false, 0,
         "Cannot determine Stashwell hardware.\nCannot read file: " + below_root + "\n"},
    };
    for (const auto &c : cases) {
        ScratchTree host;
        host.write("/opt/TELVswvcPlugin/version.txt", line);
        if (c.below_root_exists)
            host.write(below_root, line);
        // Runs in the chrooted child. The check's result comes back as the report string.
        HostRun run = run_in_fake_host(host, [] {
            g_vcenter = 1;
            g_files[0].version_tag = "4.0.1";
            // setup_paths replaces this root in vCenter mode. The second case fails with a read of
            // below_root, not of "/chosen" or of the plug-in's own file.
            std::string root = "/chosen";
            g_extract_location = root.data();
            setup_paths();
            return std::to_string(check_hardware());
        });
        EXPECT_EQ(run.report, std::to_string(c.result)) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}
