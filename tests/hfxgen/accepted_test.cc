// Manifests at the edge of what hfxgen refuses: accepted, with nothing or
// only a warning on standard error.
#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

using hfxgen_test::file_table;
using hfxgen_test::patch_table;

std::string with_target(const std::string &target)
{
    std::string text = patch_table();
    size_t at = text.find("Stashwell_7.2.1");
    return text.replace(at, 15, target);
}

struct Case {
    std::string label;
    std::string manifest;
    std::string err;  // standard error, "" for none
};

const Case kCases[] = {
    {"disclaimer filling the display buffer",  // "Coffer" + 2553 = 2559 bytes
     patch_table("disclaimer = \"%s" + std::string(2553, 'x') + "\"\n"), ""},
    {"destination filling the path buffer",  // 1024 + 249 + "/a.bin" = 1279
     patch_table() + file_table("payload/a.bin", "/" + std::string(248, 'd')), ""},
    {"file at the top of the root", patch_table() + file_table("payload/a.bin", "/"), ""},
    {"same file in two directories",
     patch_table() + file_table("payload/a.bin", "/d1") + file_table("copy/a.bin", "/d2"), ""},
    {"script name without a script of its role",
     patch_table() + file_table("payload/a.bin", "/bin", "name = \"install-2002.sh\"\n"), ""},
    {"package-spec script",
     patch_table() + file_table("payload/a.bin", "/opt/spec",
                                "name = \"install-2002.pl\"\nplugin = \"INSTSPEC\"\n"),
     ""},
    {"every feature kind",
     patch_table() + file_table("payload/a.bin", "/k1", "plugin = \"JAVA_GUI\"\n") +
         file_table("payload/a.bin", "/k2", "plugin = \"TelvSWLAddIn\"\n") +
         file_table("payload/a.bin", "/k3", "plugin = \"swvcplugin\"\n"),
     ""},
    {"target with a qualifier", with_target("Stashwell_7.6.0.2Beta"), ""},
    {"target of a maintenance pack", with_target("Stashwell_6.5MP3"), ""},
    {"appliance target", with_target("DODAV_3.0"), ""},
    {"window of one-digit parts", patch_table("version_min = \"7.1.9\"\nversion_max = \"7.2.1\"\n"),
     ""},
    {"window read otherwise than its numbers",
     patch_table("version_min = \"7.2.1\"\nversion_max = \"7.2.10\"\n"),
     "m.toml:10:1: warning: [patch] key \"version_max\": the installer compares an installed "
     "version with the bounds character by character, not as numbers: the window 7.2.1 to "
     "7.2.10 refuses 7.2.2, 7.2.9 and accepts 7.2.11\n"},
};

class AcceptedManifest : public ::testing::TestWithParam<Case>
{
};

TEST_P(AcceptedManifest, CheckPasses)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
    hfxgen_test::write_file(scratch / "copy/a.bin", "payload");
    hfxgen_test::write_file(scratch / "m.toml", GetParam().manifest);
    hfxgen_test::Run result = hfxgen_test::hfxgen({"check", "m.toml"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, GetParam().err);
}

std::string case_name(const ::testing::TestParamInfo<Case> &param)
{
    return hfxgen_test::test_name(param.param.label);
}

INSTANTIATE_TEST_SUITE_P(Manifests, AcceptedManifest, ::testing::ValuesIn(kCases), case_name);

}  // namespace
