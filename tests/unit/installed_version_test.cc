/*
 * Checks get_swl_version, which finds and reads the installed version file for the selected
 * product kind under the extract root. Each case fills a fresh scratch host and sets a kind flag
 * inside run_in_fake_host. report_after_read then turns the version, the root left after the call
 * and version_file_in_use() into a three-line report, and expected_report rebuilds the same report
 * from the case. Standard error, standard output and the session log under the root are compared
 * too, so each case pins both the answer and every message. Two further tests cover a null root
 * and a root too long for the file's path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/display.h"
#include "product/installed_version.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// A file written into the scratch host before a run: its absolute path there and its whole
// content.
struct HostFile {
    const char *path;
    std::string content;
};

// What get_swl_version left, as the child reports it.
std::string report_after_read(const char *root)
{
    // The root is copied into start so the call works on storage this frame owns; the root seen
    // after the call can differ from the one passed in (the plug-in case leaves it empty), and the
    // report reads it back.
    std::string start = root ? root : "";
    // A null root stays null, so the read sees no extract location at all.
    g_extract_location = root ? start.data() : nullptr;
    // Null on failure, which the report shows as "(none)"; the reason for the failure goes to
    // standard error.
    char *version = get_swl_version();
    std::string report = std::string("version=") + (version ? version : "(none)") + "\n" +
                         "root=" + (g_extract_location ? g_extract_location : "(null)") + "\n" +
                         "file=" + version_file_in_use() + "\n";
    // The run's next message: it reaches the log once the root is not empty.
    display("next\n", 1, 0);
    // run_in_fake_host hands this string back as run.report.
    return report;
}

// Builds the report a case expects; for example ("3.0", "/chosen", f) yields
// "version=3.0\nroot=/chosen\nfile=" followed by f and a newline.
std::string expected_report(const char *version, const char *root, const char *file)
{
    return std::string("version=") + version + "\nroot=" + root + "\nfile=" + file + "\n";
}

}  // namespace

TEST(InstalledVersion, EveryKindAndFailure)
{
    SKIP_UNLESS_FAKE_HOST();
    // The product kind's file is the root joined with the file in use its cases expect, so with
    // root "/usr/zelvo" this is where the scratch host must hold it.
    const std::string product_file = "/usr/zelvo/stashwell/bin/version";
    struct {
        const char *name;
        // Kind flag set to 1 inside the run before the read; null sets none, as in the product
        // cases.
        int32_t *kind;
        std::vector<HostFile> files;
        const char *root;
        // root_after is the root expected once the read returns; file is what
        // version_file_in_use() reports, relative to the root for the product and add-in kinds and
        // absolute for the appliance and plug-in kinds.
        const char *version, *root_after, *file;
        // The exact standard error; the successful cases expect nothing there.
        std::string err;
        std::string log;  // the log under root_after ("" when none is written)
    } cases[] = {
        {"product, trailing CR",
         nullptr,
         {{product_file.c_str(), "Stashwell-RedHat 7.7.3\r\n"}},
         "/usr/zelvo",
         "7.7.3",
         "/usr/zelvo",
         "/stashwell/bin/version",
         "",
         "get_swl_version: Stashwell-RedHat 7.7.3\nnext\n"},
        {"product, first matching line, last space",
         nullptr,
         {{product_file.c_str(), "build 1\nStashwell Server x 7.6.0.2\nStashwell 7.7\n"}},
         "/usr/zelvo",
         "7.6.0.2",
         "/usr/zelvo",
         "/stashwell/bin/version",
         "",
         "get_swl_version: Stashwell Server x 7.6.0.2\nnext\n"},
        {"product, first matching line without a space",
         nullptr,
         {{product_file.c_str(), "Stashwell\nStashwell 7.7\n"}},
         "/usr/zelvo",
         "(none)",
         "/usr/zelvo",
         "/stashwell/bin/version",
         "Cannot continue, version file does not appear valid.\nLine read: Stashwell\n",
         "get_swl_version: Stashwell\nCannot continue, version file does not appear "
         "valid.\nLine read: Stashwell\nnext\n"},
        {"product, no matching line",
         nullptr,
         {{product_file.c_str(), "zelvo 7.7\n"}},
         "/usr/zelvo",
         "(none)",
         "/usr/zelvo",
         "/stashwell/bin/version",
         "Cannot determine product version, cannot read line.\n",
         "Cannot determine product version, cannot read line.\nnext\n"},
        {"product, no version file",
         nullptr,
         {},
         "/usr/zelvo",
         "(none)",
         "/usr/zelvo",
         "/stashwell/bin/version",
         "Cannot determine product version.\nCannot read file: /usr/zelvo/stashwell/bin/version\n",
         "Cannot determine product version.\nCannot read file: "
         "/usr/zelvo/stashwell/bin/version\nnext\n"},
        {"appliance, root put back",
         &g_app,
         {{"/etc/dodav-release", "name = x\ndodav-release = 3.0\n"}},
         "/chosen",
         "3.0",
         "/chosen",
         "/etc/dodav-release",
         "",
         "get_swl_version: dodav-release = 3.0\nnext\n"},
        {"storage appliance, root put back",
         &g_cofferapp,
         {{"/etc/cfr-app-release", "cfr-app-release = 2.1\n"}},
         "/chosen",
         "2.1",
         "/chosen",
         "/etc/cfr-app-release",
         "",
         "get_swl_version: cfr-app-release = 2.1\nnext\n"},
        {"vCenter plug-in, root left empty",
         &g_vcenter,
         {{"/opt/TELVswvcPlugin/version.txt",
           "VERSION Telvarin Stashwell Plugin for vCenter 4.0.1\n"}},
         "/chosen",
         "4.0.1",
         "",
         "/opt/TELVswvcPlugin/version.txt",
         "",
         ""},
        {"SCVMM add-in, below the root",
         &g_swladdin,
         {{"/usr/zelvo/version.txt", "VERSION Telvarin Stashwell SCVMM Add-in 1.2\n"}},
         "/usr/zelvo",
         "1.2",
         "/usr/zelvo",
         "/version.txt",
         "",
         "get_swl_version: VERSION Telvarin Stashwell SCVMM Add-in 1.2\nnext\n"},
        // A failure puts the root back, so the run's messages still reach
        // the log under it.
        {"appliance, no release file",
         &g_app,
         {},
         "/chosen",
         "(none)",
         "/chosen",
         "/etc/dodav-release",
         "Cannot determine product version.\nCannot read file: /etc/dodav-release\n",
         "Cannot determine product version.\nCannot read file: /etc/dodav-release\nnext\n"},
        {"vCenter plug-in, no version file",
         &g_vcenter,
         {},
         "/chosen",
         "(none)",
         "/chosen",
         "/opt/TELVswvcPlugin/version.txt",
         "Cannot determine product version.\nCannot read file: "
         "/opt/TELVswvcPlugin/version.txt\n",
         "Cannot determine product version.\nCannot read file: "
         "/opt/TELVswvcPlugin/version.txt\nnext\n"},
    };
    // Each case gets a fresh ScratchTree, so no file or log from one case reaches the next.
    for (const auto &c : cases) {
        ScratchTree host;
        for (const auto &f : c.files)
            host.write(f.path, f.content);
        // The kind flag is set inside the run, before report_after_read, so it is in force when
        // get_swl_version picks its file.
        HostRun run = run_in_fake_host(host, [&] {
            if (c.kind)
                *c.kind = 1;
            return report_after_read(c.root);
        });
        // A failed read still ends with status 0: failure shows only as "(none)" and its messages.
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.report, expected_report(c.version, c.root_after, c.file)) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        // Nothing is written to standard output in any case.
        EXPECT_EQ(run.out, "") << c.name;
        // The log sits at root_after + "/pack/pack.history"; for the plug-in case that leaves the
        // root empty this is "/pack/pack.history", and "" is expected there.
        EXPECT_EQ(host.read(std::string(c.root_after) + "/pack/pack.history"), c.log) << c.name;
        // Nothing is ever logged directly below "/" while the root is empty.
        EXPECT_FALSE(host.exists("/pack")) << c.name;
    }
}

// With g_extract_location null the read gives no version, and the message names the missing
// extract location rather than a file.
TEST(InstalledVersion, NoRoot)
{
    SKIP_UNLESS_FAKE_HOST();
    ScratchTree host;
    HostRun run = run_in_fake_host(host, [] {
        g_extract_location = nullptr;
        char *version = get_swl_version();
        return std::string(version ? version : "(none)");
    });
    EXPECT_EQ(run.report, "(none)");
    EXPECT_EQ(run.err, "Extract location is NULL, cannot determine Stashwell version.\n");
}

// A root whose version-file path would not fit is refused: the path is
// never cut into another file's name and read.
TEST(InstalledVersion, PathTooLongIsRefusedNotCut)
{
    SKIP_UNLESS_FAKE_HOST();
    ScratchTree host;
    std::string root;
    // Five parts of a slash and 250 letters each add 5 × 251 = 1255 characters; the last slash and
    // 14 letters bring the root to 1270.
    for (int i = 0; i < 5; i++)
        root += "/" + std::string(250, 'a' + i);
    root += "/" + std::string(14, 'z');  // 1270 characters
    ASSERT_EQ(root.size(), 1270u);
    // What a path cut at 1279 characters would name.
    host.write(root + "/stashwel", "Stashwell 9.9\n");
    // A path cut at 1279 characters would name this decoy and yield 9.9; "(none)" shows the read
    // was refused instead.
    HostRun run = run_in_fake_host(host, [&] {
        g_extract_location = root.data();
        char *version = get_swl_version();
        return std::string(version ? version : "(none)");
    });
    EXPECT_EQ(run.report, "(none)");
    // The message quotes the whole path: the 1270-character root plus the 22-character relative
    // part, 1292 characters in all.
    EXPECT_EQ(run.err, "Cannot determine product version.\nThe path of the version file is too "
                       "long: " +
                           root + "/stashwell/bin/version\n");
}
