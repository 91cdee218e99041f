// The installer's start-up derivations, restated over an image's facts.
#include "installer_traits.h"

namespace hfxgen
{

namespace
{

// True only when the entry has a plugin whose name equals `kind` exactly; an entry without a
// plugin never matches.
bool plugin_is(const EntryFacts &file, const char *kind)
{
    return file.plugin && *file.plugin == kind;
}

}  // namespace

KindFlags kind_flags(const std::string &product, const std::vector<EntryFacts> &files)
{
    KindFlags kind;
    // For the product "COF-A" every file only contributes to spec, so spec is tested before the
    // continue. For any other product INSTSPEC sets both spec and app.
    kind.cofferapp = product == "COF-A";
    for (const EntryFacts &file : files) {
        if (plugin_is(file, "INSTSPEC"))
            kind.spec = true;
        // A storage-appliance patch looks only at the package-spec kind.
        if (kind.cofferapp)
            continue;
        if (plugin_is(file, "DODAV") || plugin_is(file, "INSTSPEC"))
            kind.app = true;
        if (plugin_is(file, "swvcplugin"))
            kind.vcenter = true;
        if (plugin_is(file, "TelvSWLAddIn"))
            kind.swladdin = true;
        if (plugin_is(file, "SQL"))
            kind.sql = true;
    }
    return kind;
}

ScriptFlags script_flags(const std::vector<EntryFacts> &files)
{
    ScriptFlags scripts;
    for (const EntryFacts &file : files) {
        // Each flag is ORed over all entries: a role repeated on several files, or an empty list,
        // simply gives true for each role present at least once.
        scripts.preprocess |= file.role == Role::preprocess;
        scripts.postprocess |= file.role == Role::postprocess;
        scripts.pre_uninstall |= file.role == Role::uninstall_pre;
        scripts.post_uninstall |= file.role == Role::uninstall_post;
        scripts.install_failure |= file.role == Role::install_failure;
    }
    return scripts;
}

std::string patch_identifier(const PatchFacts &patch)
{
    // Example: parent 12, service 3, hfx 7 gives "PET12_SET3_HFX7"; the numbers are decimal with
    // no padding.
    return "PET" + std::to_string(patch.parent_ticket) + "_SET" +
           std::to_string(patch.service_ticket) + "_HFX" + std::to_string(patch.hfx);
}

std::string record_line(const PatchFacts &patch)
{
    // With target version "5.1" and the numbers above: "HFX_5.1_PET12_SET3_HFX7"; the version is
    // inserted as it stands.
    return "HFX_" + patch.target_version + "_" + patch_identifier(patch);
}

}  // namespace hfxgen
