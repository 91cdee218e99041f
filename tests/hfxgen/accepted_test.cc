// Manifests at the edge of what hfxgen refuses: accepted, with nothing or
// only a warning on standard error.
#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

using hfxgen_test::file_table;
using hfxgen_test::patch_table;

// Swaps the default target "Stashwell_7.2.1" in patch_table() for another one; 15 is that name's
// length (9 letters, an underscore and the 5 characters of "7.2.1"). The default text must contain
// this name: if it does not, find returns npos and std::string::replace throws std::out_of_range.
std::string with_target(const std::string &target)
{
    std::string text = patch_table();
    size_t at = text.find("Stashwell_7.2.1");
    return text.replace(at, 15, target);
}

// Shared opening of every version-order warning. Each case appends the versions that its target or
// window accepts or refuses against their numeric order.
const std::string kCharacterPosition =
    "the installer reads versions by character position, not as numbers: ";
const std::string kWarnAt10 =
    "m.toml:10:1: warning: [patch] key \"version_max\": " + kCharacterPosition;

// One parameter of the suite. The label names the instance, the manifest is written verbatim as
// m.toml, and err is compared with hfxgen's whole standard error.
struct Case {
    std::string label;
    std::string manifest;
    std::string err;  // standard error, "" for none
};

// Every entry must pass `hfxgen check` with status 0. A non-empty err spells out each warning in
// full, so an extra or reworded warning fails the case just as a refusal would.
const Case kCases[] = {
    {"disclaimer filling the display buffer",  // "Coffer" + 2553 = 2559 bytes
     patch_table("disclaimer = \"%s" + std::string(2553, 'x') + "\"\n"), ""},
    {"destination filling the path buffer",  // 1024 + 249 + "/a.bin" = 1279
     patch_table() + file_table("payload/a.bin", "/" + std::string(248, 'd')), ""},
    {"file at the top of the root", patch_table() + file_table("payload/a.bin", "/"), ""},
    {"same file in two directories",
     patch_table() + file_table("payload/a.bin", "/d1") + file_table("copy/a.bin", "/d2"),
     "m.toml:15:1: warning: [[file]] #2 key \"source\": [[file]] #1 has the same name "
     "\"a.bin\": the installer keeps one saved original per file name, so it refuses to install "
     "where the two destinations hold different originals (or one is missing)\n"},
    // The installer creates no directory: one that only new files go to
    // must be the product's own; one where a file is replaced is.
    {"new file alone in its directory",
     patch_table() + file_table("payload/a.bin", "/new", "create = true\n") +
         file_table("payload/a.bin", "/new", "name = \"b.bin\"\ncreate = true\n"),
     "m.toml:13:1: warning: [[file]] #1 key \"create\": no other file of the patch replaces one "
     "in \"/new\", so the product must already have that directory: the installer creates "
     "files, never directories (its system check refuses a missing one)\n"},
    {"new file beside a replaced one",
     patch_table() + file_table("payload/a.bin", "/bin") +
         file_table("payload/a.bin", "/bin", "name = \"c.bin\"\ncreate = true\n"),
     ""},
    {"script name without a script of its role",
     patch_table() + file_table("payload/a.bin", "/bin", "name = \"install-2002.sh\"\n"), ""},
    {"package-spec script",
     patch_table() + file_table("payload/a.bin", "/opt/spec",
                                "name = \"install-2002.pl\"\nplugin = \"INSTSPEC\"\n"),
     ""},
    {"every feature kind",
     patch_table() +
         file_table("payload/a.bin", "/k1", "name = \"k1.bin\"\nplugin = \"JAVA_GUI\"\n") +
         file_table("payload/a.bin", "/k2", "name = \"k2.bin\"\nplugin = \"TelvSWLAddIn\"\n") +
         file_table("payload/a.bin", "/k3", "name = \"k3.bin\"\nplugin = \"swvcplugin\"\n"),
     ""},
    {"target with a qualifier", with_target("Stashwell_7.6.0.2Beta"), ""},
    {"target of a maintenance pack", with_target("Stashwell_6.5MP3"), ""},
    {"appliance target", with_target("DODAV_3.0"), ""},
    {"unknown kind in a storage-appliance patch",
     patch_table() + file_table("payload/a.bin", "/opt/coffer", "plugin = \"COFFERTOOL\"\n"),
     "m.toml:13:1: warning: [[file]] #1 key \"plugin\": \"COFFERTOOL\" is not one of the "
     "feature kinds (JAVA_GUI, DiDI, PBX, ReDU, ORACLE, DODAV, INSTSPEC, swvcplugin, "
     "TelvSWLAddIn or SQL); in a storage-appliance patch (product \"COF-A\") the installer takes "
     "it as a storage-appliance file: installed at its absolute \"dir\" and checked by the "
     "storage appliance's version check\n"},
    {"window of one-digit parts", patch_table("version_min = \"7.1.9\"\nversion_max = \"7.2.1\"\n"),
     kWarnAt10 + "with target_version \"Stashwell_7.2.1\" and the window 7.1.9 to 7.2.1 it "
                 "accepts 7.1\n"},
    {"window read otherwise than its numbers",
     patch_table("version_min = \"7.2.1\"\nversion_max = \"7.2.10\"\n"),
     kWarnAt10 + "with target_version \"Stashwell_7.2.1\" and the window 7.2.1 to 7.2.10 it "
                 "accepts 7.2, 7.2.11 and 7.2.12, and refuses 7.2.2, 7.2.5 and 7.2.9\n"},
    {"target with a two-digit part", with_target("Stashwell_8.1.10"),
     "m.toml:3:1: warning: [patch] key \"target_version\": " + kCharacterPosition +
         "with target_version \"Stashwell_8.1.10\" and no window it accepts 8.1.1, 8.1.11 and "
         "8.1.12\n"},
    {"bound with the name", patch_table("version_min = \"Stashwell_7.2.1\"\n"),
     "m.toml:9:1: warning: [patch] key \"version_min\": version_min \"Stashwell_7.2.1\" begins "
     "with a name, which shuts the window to installed versions that begin with a digit: " +
         kCharacterPosition +
         "with target_version \"Stashwell_7.2.1\" and the window Stashwell_7.2.1 to "
         "Stashwell_7.2.1 it refuses 7.2.2, 8.6 and 9.9.9\n"},
    {"bound beyond 7 characters",
     patch_table("version_min = \"7.2.0.5\"\nversion_max = \"7.2.0.35\"\n"),
     kWarnAt10 + "with target_version \"Stashwell_7.2.1\" and the window 7.2.0.5 to 7.2.0.35 it "
                 "accepts 7.2, and refuses 7.2.0.5, 7.2.0.9 and 7.2.0.35\n"},
    {"upper bound alone", patch_table("version_max = \"7.2.1.10\"\n"),
     "m.toml:9:1: warning: [patch] key \"version_max\": without version_min the window's lower "
     "bound is target_version \"Stashwell_7.2.1\" itself, which shuts the window: no installed "
     "version of their form passes the window, only the exact test of target_version "
     "\"Stashwell_7.2.1\"\n"},
    {"bounds reversed", patch_table("version_min = \"7.3\"\nversion_max = \"7.2.9\"\n"),
     "m.toml:10:1: warning: [patch] key \"version_max\": version_max \"7.2.9\" is below "
     "version_min \"7.3\": no installed version of their form passes the window, only the exact "
     "test of target_version \"Stashwell_7.2.1\"\n"},
};

// Empty fixture: all state comes from the Case parameter and from a fresh Scratch in each test.
class AcceptedManifest : public ::testing::TestWithParam<Case>
{
};

TEST_P(AcceptedManifest, CheckPasses)
{
    hfxgen_test::Scratch scratch;
    // Both payload/a.bin and copy/a.bin are written for every case, whether or not the manifest
    // names them, so the "same file in two directories" case finds its second source. The two
    // files hold identical bytes.
    hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
    hfxgen_test::write_file(scratch / "copy/a.bin", "payload");
    hfxgen_test::write_file(scratch / "m.toml", GetParam().manifest);
    // hfxgen runs inside the scratch directory and gets the relative path m.toml. This lets the
    // manifest's relative sources resolve, and matches the "m.toml:" prefix of the expected
    // messages.
    hfxgen_test::Run result = hfxgen_test::hfxgen({"check", "m.toml"}, scratch.path());
    // Warnings alone must leave the exit status at 0.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, GetParam().err);
}

// Builds each instance's name from its label through test_name, so a failure reports which case
// broke.
std::string case_name(const ::testing::TestParamInfo<Case> &param)
{
    return hfxgen_test::test_name(param.param.label);
}

// One test per kCases entry, under the prefix Manifests.
INSTANTIATE_TEST_SUITE_P(Manifests, AcceptedManifest, ::testing::ValuesIn(kCases), case_name);

}  // namespace
