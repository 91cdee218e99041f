// Start-up: the payload check and the patch description (readme, disclaimer).
#include <gtest/gtest.h>

#include "harness.h"
#include "patches.h"

using namespace e2e;

namespace
{

// The sentences for states 0, 1 and 2 and the add-in sentence are what the readme cases swap in.
// Each swap replaces k_state0 in the base expected forms, which carry the state 0 sentence.
const char k_state0[] = "Shutdown all Stashwell services and then run this installer. Restart all "
                        "services after the installation succeeds.";
const char k_state1[] =
    "Shutdown Stashwell services listed in Additional Notes, if any, and then run this installer. "
    "Restart those services after the installation succeeds.";
const char k_state2[] = "All Stashwell services can remain running.";
const char k_addin[] =
    "Close the System Center Virtual Machine Manager (SCVMM) Console and then run this installer. "
    "Restart the SCVMM Console after the installation succeeds.";
// k_internal is inserted right after the disclaimer tail, but only for the case whose header sets
// internal = true.
const char k_internal[] =
    "This Internal HFX is not for use by customers. It is only for testing purposes and should "
    "never be used unless directed to do so by the submitting engineer.";

// Only the first occurrence of `from` is replaced. If `from` is absent, the test records a
// non-fatal failure and the text comes back unchanged, so a stale edit fails the case instead of
// quietly matching nothing.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "expected text lacks: " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

using Edit = std::pair<std::string, std::string>;

// The fields describe one kind of patch. header_extra goes into the patch header and
// first_file_extra into the first file entry. The two edit lists turn the shared base readme into
// this kind's file form and console form. When single_entry is set, the patch is cut down to its
// first file.
struct ReadmeCase {
    const char *what;
    std::string product;
    std::string header_extra;
    std::string first_file_extra;
    std::vector<Edit> file_form;     // edits of the base file form
    std::vector<Edit> console_form;  // edits of the base console form
    bool single_entry = false;
};

// Edits apply in order, each to the text the previous one left, so a later edit can match text an
// earlier edit produced.
std::string edited(std::string text, const std::vector<Edit> &edits)
{
    for (const auto &[from, to] : edits)
        text = replaced(text, from, to);
    return text;
}

// The file form's service block ends with a newline and the console form's does not. So each form
// needs its own constant to remove the heading together with its sentence, as the appliance,
// plug-in and storage cases do.
const std::string k_service_file =
    std::string("\nRecommended Service State:\n--\n") + k_state0 + "\n";
const std::string k_service_console = std::string("\nRecommended Service State:\n--\n") + k_state0;
const std::string k_disclaimer_tail = "This Stashwell patch is provided as is.\n";

std::vector<ReadmeCase> readme_cases()
{
    // The add-in case expects the file list to show bare names: both full paths become "abc" and
    // "digits".
    std::string names_only = "abc\ndigits\n";
    std::string full_names = "/stashwell/bin/abc\n/stashwell/lib/digits\n";
    return {
        {"plain patch, state 0", "SW", "", "", {}, {}},
        {"state 1", "SW", "services_state = 1", "", {{k_state0, k_state1}}, {{k_state0, k_state1}}},
        {"state 2", "SW", "services_state = 2", "", {{k_state0, k_state2}}, {{k_state0, k_state2}}},
        // Another state keeps the heading with nothing under it.
        {"state 7",
         "SW",
         "services_state = 7",
         "",
         {{std::string(k_state0) + "\n", ""}},
         {{k_state0, ""}}},
        {"appliance patch",
         "SW",
         "",
         "plugin = \"DODAV\"",
         {{k_service_file, ""}},
         {{k_service_console, ""}}},
        {"vCenter plug-in patch",
         "SW",
         "",
         "plugin = \"swvcplugin\"",
         {{k_service_file, ""}},
         {{k_service_console, ""}}},
        {"storage appliance patch",
         "COF-A",
         "",
         "",
         {{k_service_file, ""}, {"This Stashwell", "This Coffer"}},
         {{k_service_console, ""}, {"This Stashwell", "This Coffer"}}},
        {"add-in patch",
         "SW",
         "",
         "plugin = \"TelvSWLAddIn\"",
         {{full_names, names_only}, {k_state0, k_addin}},
         {{full_names, names_only}, {k_state0, k_addin}}},
        {"internal patch",
         "SW",
         "internal = true",
         "",
         {{k_disclaimer_tail + "\n\n", k_disclaimer_tail + "\n\n" + k_internal + "\n\n"}},
         {{k_disclaimer_tail + "\n", k_disclaimer_tail + "\n" + k_internal + "\n\n"}}},
        {"one entry",
         "SW",
         "",
         "",
         {{"/stashwell/lib/digits\n", ""},
          {"File checksums", "File checksum"},
          {"930766865 9 digits\n", ""}},
         {{"/stashwell/lib/digits\n", ""},
          {"File checksums", "File checksum"},
          {"930766865 9 digits\n", ""}},
         true},
    };
}

Patch readme_patch(const ReadmeCase &c)
{
    Patch patch =
        demo_patch(patch_header(c.product, c.header_extra), demo_files(c.first_file_extra));
    if (c.single_entry) {
        patch.manifest = patch_header(c.product, c.header_extra) +
                         "[[file]]\nsource = \"payload/abc\"\ndir = \"/stashwell/bin\"\n";
        patch.files.erase("payload/digits");
        patch.files.erase("payload/post.sh");
    }
    return patch;
}

}  // namespace

// Both readme forms, byte for byte: "-readme" shows the console form and
// extract-only writes the file form as README.
TEST(Readme, BothFormsForEveryKindOfPatch)
{
    E2E_REQUIRE_HOSTS();
    for (const ReadmeCase &c : readme_cases()) {
        SCOPED_TRACE(c.what);
        // A fresh host per case keeps one case's installer and /ex contents from reaching the
        // next.
        FakeHost host;
        add_demo_installer(host, readme_patch(c));

        RunResult shown = host.run({"-readme"});
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.err, "");
        EXPECT_EQ(shown.out, edited(expected("readme_console_form.txt"), c.console_form));

        // -extractonly gets an existing directory, so README lands at /ex/README.
        host.mkdir("/ex");
        RunResult extracted = host.run({"-extractonly", "/ex"});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(host.read("/ex/README"), edited(expected("readme_file_form.txt"), c.file_form));
    }
}

TEST(Readme, DisclaimerAloneNamesTheProduct)
{
    E2E_REQUIRE_HOSTS();
    // Only the product name changes the disclaimer: "SW" must give "Stashwell" and "COF-A" must
    // give "Coffer".
    for (const char *product : {"SW", "COF-A"}) {
        FakeHost host;
        add_demo_installer(host, demo_patch(patch_header(product)));
        RunResult run = host.run({"-disclaimer"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("\nDISCLAIMER:\n-----------\nThis ") +
                               (product == std::string("SW") ? "Stashwell" : "Coffer") +
                               " patch is provided as is.\n");
        EXPECT_EQ(run.err, "");
    }
}

// The second of three entries is damaged: the run stops before any option
// is looked at, and the readme shows the entries as far as start-up got (the
// script after the damaged file is not yet known to be a script).
TEST(PayloadCheck, DamagedEntryStopsEveryRun)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    // The wrong checksum 12345 is attached to the digits entry. The expected error says its
    // content really sums to 930766865.
    add_demo_installer(host, demo_patch(patch_header(), demo_files("", "checksum = 12345")));
    // All three options fail the same way, which shows the payload check runs before option
    // handling.
    for (const char *option : {"-help", "-readme", "-extractonly"}) {
        SCOPED_TRACE(option);
        RunResult run = host.run({option});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "\nChecksum for file digits is incorrect.\nExpected 12345 but got 930766865\n"
                  "Contact your support representative for assistance.\n");
        EXPECT_EQ(run.out, "\nThe following is the readme:\n" + expected("readme_damaged.txt"));
    }
    // A damaged payload stops the run before anything is created under /usr/zelvo/pack.
    EXPECT_FALSE(host.exists("/usr/zelvo/pack"));
}

// A checksum of 0 means "not known" and passes whatever the content.
TEST(PayloadCheck, UnknownChecksumPasses)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    // The same payload with checksum 0 gets past start-up, and -help prints the plain usage text.
    add_demo_installer(host, demo_patch(patch_header(), demo_files("", "checksum = 0")));
    RunResult run = host.run({"-help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected("usage.txt"));
}
