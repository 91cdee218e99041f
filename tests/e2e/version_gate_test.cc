// The installed-version gate as a release engineer meets it: patches built
// by hfxgen from their manifests, installed on products of many versions.
// The worked examples of the gate run with their bounds as written and then
// with no bounds at all, which must leave nothing open but the exact test;
// targets of the unusual forms build with a warning whose named versions
// the installer then really accepts and refuses.
#include <gtest/gtest.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

// A product patch for `target` with the bounds given, if any.
Patch gate_patch(const std::string &target, const char *min, const char *max)
{
    Patch patch = product_patch();
    size_t at = patch.manifest.find("Stashwell_8.1.0");
    patch.manifest.replace(at, 15, target);
    std::string bounds;
    if (min)
        bounds += std::string("version_min = \"") + min + "\"\n";
    if (max)
        bounds += std::string("version_max = \"") + max + "\"\n";
    patch.manifest.insert(patch.manifest.find("\n[[file]]"), bounds);
    return patch;
}

std::string failure_report(const std::string &installed, const std::string &target)
{
    return "\nERROR:\nInstalled version does not match version of this hfxinstaller\n"
           "Installed version: " +
           installed + "  Expected version: " + target +
           "\n\nThis HFX has FAILED to install.  Exiting...\n";
}

// Installs `patch` with -force on product version `installed`; checks the
// result against the gate's verdict.
void expect_install(const Patch &patch, const std::string &installed, const std::string &target,
                    bool passes)
{
    SCOPED_TRACE("installed " + installed + ", target " + target);
    FakeHost host;
    add_product(host);
    host.write("/usr/zelvo/stashwell/bin/version", "Stashwell Server " + installed + "\n");
    host.add_installer(build_installer(patch));
    RunResult run = host.run({"-force"});
    if (passes) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(host.read(k_catalogd), "new catalogd\n");
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, failure_report(installed, target));
        EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
        EXPECT_FALSE(host.exists(k_record));
    }
}

struct Row {
    const char *installed;
    const char *target;
    const char *min;  // null: not in the manifest ("as the target")
    const char *max;
    bool passes;
    bool by_window;  // passes only through the window
};

// The gate's worked examples, bounds as the rows give them.
const Row kRows[] = {
    {"7.6.0.2", "Stashwell_7.6.0.2", nullptr, nullptr, true, false},
    {"7.6.0.3", "Stashwell_7.6.0.2", nullptr, nullptr, true, false},
    {"7.6.0.1", "Stashwell_7.6.0.2", nullptr, nullptr, false, false},
    {"7.6", "Stashwell_7.6.0", nullptr, nullptr, true, false},
    {"7.6.1.1", "Stashwell_7.6.1", nullptr, nullptr, true, false},
    {"7.6.1", "Stashwell_7.6.1.1", nullptr, nullptr, false, false},
    {"7.6.0.2", "Stashwell_7.6.0.2Beta", nullptr, nullptr, true, false},
    {"7.6.0.2Beta", "Stashwell_7.6.0.2", nullptr, nullptr, false, false},
    {"7.6Beta", "Stashwell_7.6Beta", nullptr, nullptr, true, false},
    {"6.5MP4", "Stashwell_6.5MP3", nullptr, nullptr, false, false},
    {"3.0", "DODAV_3.0", "DODAV_3.0", "DODAV_3.0", true, false},
    {"3.0.1", "DODAV_3.0", "DODAV_3.0", "DODAV_3.0", false, false},
    {"7.6.1", "Stashwell_7.6.0.2", "7.6.0.2", "7.6.1.5", true, true},
    {"7.6.1.6", "Stashwell_7.6.0.2", "7.6.0.2", "7.6.1.5", false, false},
    {"7.7", "Stashwell_7.6.0.2", "7.6.0.2", "7.7.1", true, true},
    {"7.7.2", "Stashwell_7.6.0.2", "7.6.0.2", "7.7.1", false, false},
    {"7.7.3", "Stashwell_7.7.2", "7.7", "7.7", true, true},
    {"7.7.3", "Stashwell_7.7.2", "7.7.1", "7.7", false, false},
    {"7.7", "Stashwell_7.7.2", "7.7.1", "7.8", true, true},
    {"7.6.0.35", "Stashwell_7.6.0.4", "7.6.0.2", "7.6.0.3", true, true},
};

TEST(VersionGate, WorkedExamplesBuiltFromTheirManifests)
{
    E2E_REQUIRE_HOSTS();
    for (const Row &row : kRows)
        expect_install(gate_patch(row.target, row.min, row.max), row.installed, row.target,
                       row.passes);
}

// Without bounds the window admits nothing the exact test refused.
TEST(VersionGate, WithoutBoundsOnlyTheExactTestPasses)
{
    E2E_REQUIRE_HOSTS();
    for (const Row &row : kRows)
        expect_install(gate_patch(row.target, nullptr, nullptr), row.installed, row.target,
                       row.passes && !row.by_window);
    // The issue's own cases: a patch for 7.6.1.1 on 7.6.1, for 7.6.0.2 on
    // its beta.
    expect_install(gate_patch("Stashwell_7.6.1.1", nullptr, nullptr), "7.6.1", "Stashwell_7.6.1.1",
                   false);
    expect_install(gate_patch("Stashwell_7.6.0.2", nullptr, nullptr), "7.6.0.2Beta",
                   "Stashwell_7.6.0.2", false);
}

// A target without "_" has no version the installer could find.
TEST(VersionGate, TargetWithoutItsNameIsRefusedByTheGenerator)
{
    CheckResult check = check_patch(gate_patch("Stashwell7.6.1", "7.6.1", "7.6.1"));
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.output,
              "manifest.toml:3:1: error: [patch] key \"target_version\": "
              "\"Stashwell7.6.1\" is not a product name and a version joined by \"_\", such as "
              "\"Stashwell_8.1.0\": the installer finds the version after the first \"_\"\n");
}

struct Form {
    const char *target;
    const char *warning;  // after "...and no window it "
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

// Versions the parts of a version are cut from by position: each builds,
// warns, and installs exactly where its warning says.
TEST(VersionGate, UnusualTargetsBuildWithTheirWarningAndInstallWhereItSays)
{
    E2E_REQUIRE_HOSTS();
    const Form forms[] = {
        {"Stashwell_10.0",
         "accepts 10.1, 10.5 and 10.9",
         {"10.0", "10.1", "10.5", "10.9"},
         {"11.0", "1.0", "10.0Beta"}},
        {"Stashwell_7.6.0.10",
         "accepts 7.6.0.1, 7.6.0.5 and 7.6.0.9",
         {"7.6.0.10", "7.6.0.1", "7.6.0.5", "7.6.0.9"},
         {"7.6.0.0", "7.6.1"}},
        {"Stashwell_6.5MP10",
         "accepts 6.5MP11 and 6.5MP12",
         {"6.5MP10", "6.5MP11", "6.5MP12"},
         {"6.5MP1", "6.5MP2", "6.5.1"}},
        {"Stashwell_7.0MP1Beta",
         "refuses 7.0MP1",
         {"7.0MP1Beta", "7.0MP1Beta2"},
         {"7.0MP1", "7.0MP1Alpha", "7.0MP2Beta"}},
    };
    for (const Form &form : forms) {
        Patch patch = gate_patch(form.target, nullptr, nullptr);
        CheckResult check = check_patch(patch);
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.output,
                  std::string("manifest.toml:3:1: warning: [patch] key \"target_version\": "
                              "the installer reads versions by character position, not as "
                              "numbers: with target_version \"") +
                      form.target + "\" and no window it " + form.warning + "\n");
        for (const std::string &installed : form.accepted)
            expect_install(patch, installed, form.target, true);
        for (const std::string &installed : form.refused)
            expect_install(patch, installed, form.target, false);
    }
}

}  // namespace
