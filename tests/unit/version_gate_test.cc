/*
 * Tests the product version gate. installed_version_fits compares an installed version with a
 * patch target and a min/max window, appliance_rule can hold a passing result back, and
 * check_swl_version runs the whole gate on a fake host. Most tests capture fds 1 and 2 and also
 * read the session log through a LoggedRoot. The log is expected to repeat what stderr shows, with
 * stdout's newline included where there is one. The failure report and refusal texts are built by
 * the two helpers below, so a wording change is made in one place.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/patch_store.h"
#include "product/version_gate.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// A null installed version is printed as empty, so that line reads "Installed version:   Expected
// version: ...".
std::string failure_report(const char *installed, const char *target)
{
    return std::string("\nERROR:\nInstalled version does not match version of this "
                       "hfxinstaller\nInstalled version: ") +
           (installed ? installed : "") + "  Expected version: " + target +
           "\n\nThis HFX has FAILED to install.  Exiting...\n";
}

// Built from g_support_article_url, so it follows whatever URL the build carries.
std::string refusal()
{
    return std::string("Cannot install this HFX. Please refer to ") + g_support_article_url +
           " to resolve this issue.\n\nExiting...\n";
}

// A product root below /tmp for the session log of tests that read no host
// path.
struct LoggedRoot {
    // The tree member is fully built before the constructor body runs, so data() is valid here.
    // The destructor clears the pointer before the tree itself is destroyed.
    LoggedRoot() { g_extract_location = tree.path.data(); }
    ~LoggedRoot()
    {
        display_reset_for_tests();
        g_extract_location = nullptr;
    }
    // Every loop below compares one case's log with one case's text, which relies on each call
    // returning only what was logged since the previous call.
    std::string take_log() { return tree.take_log(""); }
    ScratchTree tree;
};

}  // namespace

TEST(VersionGate, WorkedExamples)
{
    LoggedRoot root;
    // A null bound means the loop below uses the target string itself as that bound.
    const char *same = nullptr;  // bounds "as the target"
    struct {
        const char *installed, *target, *min, *max;
        int result;
        const char *message;  // shown before the decision, if any
    } cases[] = {
        {"7.6.0.2", "Stashwell_7.6.0.2", same, same, 1, ""},
        {"7.6.0.3", "Stashwell_7.6.0.2", same, same, 1, ""},
        {"7.6.0.1", "Stashwell_7.6.0.2", same, same, 0, ""},
        {"7.6", "Stashwell_7.6.0", same, same, 1, ""},
        {"7.6.1.1", "Stashwell_7.6.1", same, same, 1, ""},
        {"7.6.1", "Stashwell_7.6.1.1", same, same, 0, ""},
        {"7.6.0.2", "Stashwell_7.6.0.2Beta", same, same, 1, ""},
        {"7.6.0.2Beta", "Stashwell_7.6.0.2", same, same, 0, ""},
        {"7.6Beta", "Stashwell_7.6Beta", same, same, 1, ""},
        {"6.5MP4", "Stashwell_6.5MP3", same, same, 0, ""},
        {"3.0", "DODAV_3.0", "DODAV_3.0", "DODAV_3.0", 1, ""},
        {"3.0.1", "DODAV_3.0", "DODAV_3.0", "DODAV_3.0", 0, ""},
        {"7.6.1", "Stashwell_7.6.0.2", "7.6.0.2", "7.6.1.5", 1, ""},
        {"7.6.1.6", "Stashwell_7.6.0.2", "7.6.0.2", "7.6.1.5", 0, ""},
        {"7.7", "Stashwell_7.6.0.2", "7.6.0.2", "7.7.1", 1, ""},
        {"7.7.2", "Stashwell_7.6.0.2", "7.6.0.2", "7.7.1", 0, ""},
        {"7.7.3", "Stashwell_7.7.2", "7.7", "7.7", 1, ""},
        {"7.7.3", "Stashwell_7.7.2", "7.7.1", "7.7", 0, ""},
        {"7.7", "Stashwell_7.7.2", "7.7.1", "7.8", 1, ""},
        {"7.6.0.35", "Stashwell_7.6.0.4", "7.6.0.2", "7.6.0.3", 1, ""},
        {"7.6.1", "Stashwell7.6.1", "7.6.1", "7.6.1", 1,
         "Internal error, target stashwell version is malformed.\nInstaller version: "
         "Stashwell7.6.1\n"},
        // Further edges: a sub-part of letters, text against text.
        {"7.6.0.x", "Stashwell_7.6.0.2", same, same, 1, ""},
        {"7.6.0.2", "Stashwell_7.6.0.x", same, same, 0, ""},
        // A partial or empty installed version (a version line ending in a
        // blank) gives the message and fails, even where every window
        // position would agree with it.
        {"7.", "Stashwell_7.6", "7.", "7.", 0,
         "Error, system major version not found.\n System version: 7.\n"},
        {"", "Stashwell_7.6", "7.6", "7.6", 0,
         "Error, system major version not found.\n System version: \n"},
        {"7", "Stashwell_7.6", "7.6", "7.6", 0,
         "Error, system major version not found.\n System version: 7\n"},
        // A malformed target: the message, then the window decides.
        {"7.", "Stashwell_7.6", same, same, 0,
         "Error, system major version not found.\n System version: 7.\n"},
        {"7.6", "Stashwell_7.", "7.6", "7.6", 1,
         "Internal error, major version not found.\nInstaller version: 7.\n"},
        // Unknown installed version: the window fails.
        {nullptr, "Stashwell_7.6", "", "", 0, ""},
        // Signed bytes: a byte above 0x7F is smaller than any ASCII one, so
        // 0xC3 lies between 0xC0 and "A".
        {"7.6\xC3", "Stashwell_7.7", "7.6\xC0", "7.6A", 1, ""},
    };
    for (const auto &c : cases) {
        const char *min = c.min ? c.min : c.target;
        const char *max = c.max ? c.max : c.target;
        // The trace name shows the bounds actually used after substitution, not the nulls from the
        // table.
        std::string name = std::string(c.installed ? c.installed : "(unknown)") + " / " + c.target +
                           " / " + min + " / " + max;
        Capture out(1), err(2);
        EXPECT_EQ(installed_version_fits(c.installed, c.target, min, max), c.result) << name;
        // A row's message is expected even when the row passes, as with the malformed
        // "Stashwell7.6.1" target. The failure report is appended only to rows that fail.
        std::string expected =
            c.message + (c.result ? std::string() : failure_report(c.installed, c.target));
        EXPECT_EQ(err.text(), expected) << name;
        EXPECT_EQ(out.text(), "") << name;
        // Nothing may reach stdout, and the session log must equal stderr exactly.
        EXPECT_EQ(root.take_log(), expected) << name;
    }
}

TEST(VersionGate, ApplianceRule)
{
    LoggedRoot root;
    struct {
        const char *situation;
        // Points at the global flag for the patch kind (g_app or g_cofferapp), which is set to 1
        // only around the calls. A null pointer leaves every kind flag at 0.
        int32_t *kind;
        int on_appliance;
        const char *installed, *target;
        int passes;        // the version tests alone
        int held;          // the rule holds the outcome back
        int without_flag;  // gate result without "-appliance"
        int with_flag;     // ... and with it
    } cases[] = {
        {"appliance, product patch, 7.7.3 passes", nullptr, 1, "7.7.3", "Stashwell_7.7.3", 1, 1, 0,
         1},
        {"appliance, 7.6.0.1 passes", nullptr, 1, "7.6.0.1", "Stashwell_7.6.0.1", 1, 0, 1, 1},
        {"appliance, 7.6.0.2 passes", nullptr, 1, "7.6.0.2", "Stashwell_7.6.0.2", 1, 1, 0, 1},
        {"appliance, appliance patch, 3.0 passes", &g_app, 1, "3.0", "DODAV_3.0", 1, 0, 1, 1},
        {"appliance, version test fails", nullptr, 1, "7.7.3", "Stashwell_7.8", 0, 0, 0, 0},
        {"storage appliance, passes", &g_cofferapp, 0, "2.1", "COFFERAPP_2.1", 1, 1, 0, 1},
        {"storage appliance, fails", &g_cofferapp, 0, "2.0", "COFFERAPP_2.1", 0, 1, 0, 0},
        {"no appliance, 7.7.3 passes", nullptr, 0, "7.7.3", "Stashwell_7.7.3", 1, 0, 1, 1},
    };
    for (const auto &c : cases) {
        // Every row runs twice: first without g_appliance_flag, then with it.
        for (int flag = 0; flag <= 1; flag++) {
            std::string name = std::string(c.situation) + (flag ? ", -appliance" : "");
            if (c.kind)
                *c.kind = 1;
            g_on_appliance = c.on_appliance;
            g_appliance_flag = flag;
            Capture out(1), err(2);
            // The target serves as both bounds, so "passes" depends on the target alone.
            int fits = installed_version_fits(c.installed, c.target, c.target, c.target);
            int result = appliance_rule(fits, c.installed);
            std::string shown_out = out.text(), shown_err = err.text();
            // All globals are put back to 0 before the checks, so the next iteration starts from
            // cleared flags whatever the checks find.
            if (c.kind)
                *c.kind = 0;
            g_on_appliance = g_appliance_flag = 0;

            EXPECT_EQ(fits, c.passes) << name;
            EXPECT_EQ(result, flag ? c.with_flag : c.without_flag) << name;
            std::string report = c.passes ? "" : failure_report(c.installed, c.target);
            std::string refused = c.held && !flag ? refusal() : "";
            EXPECT_EQ(shown_out, c.held ? "\n" : "") << name;
            EXPECT_EQ(shown_err, report + refused) << name;
            EXPECT_EQ(root.take_log(), report + (c.held ? "\n" : "") + refused) << name;
        }
    }
}

TEST(VersionGate, SupportArticleIsSet)
{
    std::string url = g_support_article_url;
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_EQ(url.find_first_of(" \n%"), std::string::npos) << url;
}

// The whole gate on a fake host, with the test payload (target "8.1.0",
// which has no "_": the window against "8.1.0" decides).
TEST(VersionGate, WholeGate)
{
    SKIP_UNLESS_FAKE_HOST();
    const std::string malformed = "Internal error, target stashwell version is malformed.\n"
                                  "Installer version: 8.1.0\n";
    const std::string misfit = "Stashwell version installed does not match hardware build "
                               "type.\nVersion file contents:Stashwell 8.1.0\nHFXinstaller "
                               "hardware build type: X86_64\nFile: abc\n";
    // Every case's pack.history begins with this line, even "version file gone", where the file is
    // unlinked after setup_paths. So the line is written during setup_paths, before
    // check_swl_version runs.
    const std::string read_line = "get_swl_version: Stashwell 8.1.0\n";
    const std::string gone = "Cannot determine product version.\nCannot read file: "
                             "/usr/zelvo/stashwell/bin/version\n";
    struct {
        const char *name;
        const char *release;  // /etc/dodav-release, or null
        const char *tag;      // version_tag of the first file
        bool version_gone;    // the version file vanishes after setup_paths
        int result;
        std::string out, err, log;  // log: what the gate adds to the session log
    } cases[] = {
        {"plain product", nullptr, "", false, 1, "", malformed, read_line + malformed},
        {"appliance host", "dodav-release = 3.0\n", "", false, 0, "\n", malformed + refusal(),
         read_line + malformed + "\n" + refusal()},
        {"version file gone", nullptr, "", true, 0, "",
         gone + malformed + failure_report(nullptr, "8.1.0"),
         gone + malformed + failure_report(nullptr, "8.1.0")},
        {"hardware misfit", nullptr, "X86_64", false, 0, "", misfit, misfit},
        {"hardware fits", nullptr, "8.1", false, 1, "", malformed, read_line + malformed},
    };
    for (const auto &c : cases) {
        // Each case builds a fresh host holding the version file "Stashwell 8.1.0", plus
        // /etc/dodav-release only for the appliance case.
        ScratchTree host;
        host.write("/usr/zelvo/stashwell/bin/version", "Stashwell 8.1.0\n");
        if (c.release)
            host.write("/etc/dodav-release", c.release);
        HostRun run = run_in_fake_host(host, [&] {
            // The string lives until the lambda returns, so g_extract_location stays valid through
            // both setup_paths and check_swl_version.
            std::string root = "/usr/zelvo";
            g_extract_location = root.data();
            // Only the first file's tag varies. "X86_64" gives the hardware misfit message and 0,
            // while "" and "8.1" let the gate go on to the malformed-target message.
            g_files[0].version_tag = c.tag;
            setup_paths();
            if (c.version_gone)
                unlink("/usr/zelvo/stashwell/bin/version");
            // The gate's result travels back as text and is compared with the row's number written
            // as a string.
            return std::to_string(check_swl_version());
        });
        // A zero status means the fake-host run itself completed, whatever the gate decided.
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.report, std::to_string(c.result)) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;  // setup_paths only logs here
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(host.read("/usr/zelvo/pack/pack.history"), read_line + c.log) << c.name;
    }
}
