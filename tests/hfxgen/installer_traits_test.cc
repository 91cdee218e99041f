// The flags and record line inspect derives as the installer's start-up does.
#include <gtest/gtest.h>

#include "installer_traits.h"

namespace
{

// One table row: the product string, the plugin names of the files in the patch, and the flags
// that kind_flags is expected to set for them.
struct KindCase {
    std::string product;
    // The test turns an empty string into a file whose plugin is left unset, so plain files
    // contribute no plugin name at all.
    std::vector<std::string> plugins;  // one file each; "" for a plain file
    // The names are space-separated in the order app, spec, vcenter, swladdin, sql, cofferapp,
    // because set_flags walks the fields in that order; an empty string means no flag is set.
    std::string kinds;                 // the flags set, in field order
};

// Plugin names not listed here, such as the ones in the second row, set nothing. The package-spec
// plugin sets app as well as spec, except for the storage appliance, where it sets spec alone. The
// product is matched with its case too: the lower-case appliance row is treated like an ordinary
// product.
const KindCase kKinds[] = {
    {"SW", {}, ""},
    {"SW", {"", "JAVA_GUI", "DiDI", "PBX", "ReDU", "ORACLE"}, ""},
    {"SW", {"DODAV"}, "app"},
    {"SW", {"INSTSPEC"}, "app spec"},
    {"SW", {"swvcplugin"}, "vcenter"},
    {"SW", {"TelvSWLAddIn"}, "swladdin"},
    {"SW", {"SQL"}, "sql"},
    {"SW", {"sql", "dodav"}, ""},  // kinds are matched with their case
    {"NAS-B", {"SQL", "DODAV", "swvcplugin"}, "app vcenter sql"},
    // A storage-appliance patch looks only at the package-spec kind.
    {"COF-A", {}, "cofferapp"},
    {"COF-A", {"INSTSPEC"}, "spec cofferapp"},
    {"COF-A", {"DODAV", "swvcplugin", "TelvSWLAddIn", "SQL"}, "cofferapp"},
    {"COF-A", {"SQL", "INSTSPEC"}, "spec cofferapp"},
    {"cof-a", {"DODAV"}, "app"},
};

// Builds the same space-separated text as KindCase::kinds, so a failure prints readable flag names
// instead of six booleans.
std::string set_flags(const hfxgen::KindFlags &kind)
{
    std::string text;
    for (const auto &[flag, name] : {std::pair{kind.app, "app"},
                                     {kind.spec, "spec"},
                                     {kind.vcenter, "vcenter"},
                                     {kind.swladdin, "swladdin"},
                                     {kind.sql, "sql"},
                                     {kind.cofferapp, "cofferapp"}})
        if (flag)
            text += (text.empty() ? "" : " ") + std::string(name);
    return text;
}

TEST(InstallerTraits, KindFlagsFollowTheInstallersStartUp)
{
    for (const KindCase &c : kKinds) {
        std::vector<hfxgen::EntryFacts> files;
        for (const std::string &plugin : c.plugins) {
            files.emplace_back();
            if (!plugin.empty())
                files.back().plugin = plugin;
        }
        std::string label = c.product;
        for (const std::string &plugin : c.plugins)
            label += " " + plugin;
        // The label streamed after the check names the product and every plugin in the row, so a
        // failing row can be told apart from the others.
        EXPECT_EQ(set_flags(hfxgen::kind_flags(c.product, files)), c.kinds) << label;
    }
}

// Files left at the default role add nothing, and a role sets its flag wherever its file sits in
// the list: here the first and third files set their flags and the empty middle file sets none.
TEST(InstallerTraits, ScriptFlagsNameEveryRolePresent)
{
    std::vector<hfxgen::EntryFacts> files(3);
    files[0].role = hfxgen::Role::uninstall_post;
    files[2].role = hfxgen::Role::preprocess;
    hfxgen::ScriptFlags scripts = hfxgen::script_flags(files);
    EXPECT_TRUE(scripts.preprocess);
    EXPECT_FALSE(scripts.postprocess);
    EXPECT_FALSE(scripts.pre_uninstall);
    EXPECT_TRUE(scripts.post_uninstall);
    EXPECT_FALSE(scripts.install_failure);
}

// The record line is "HFX_" + target version + "_PET" + parent ticket + "_SET" + service ticket +
// "_HFX" + hfx number. The identifier is the same text from "PET" onwards. The largest 32-bit
// ticket is printed in full and a zero ticket as a single "0".
TEST(InstallerTraits, RecordLineIsTheInstallersProductId)
{
    hfxgen::PatchFacts patch;
    patch.target_version = "Stashwell_8.1.0";
    patch.parent_ticket = 4294967295u;
    patch.service_ticket = 0;
    patch.hfx = 31;
    EXPECT_EQ(hfxgen::record_line(patch), "HFX_Stashwell_8.1.0_PET4294967295_SET0_HFX31");
    EXPECT_EQ(hfxgen::patch_identifier(patch), "PET4294967295_SET0_HFX31");
}

}  // namespace
