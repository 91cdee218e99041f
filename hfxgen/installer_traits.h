// What the installer derives from its metadata and file table at start-up
// (src/driver/startup.cc, src/transaction/record.cc), derived the same way
// from what an image holds.
#ifndef HFXGEN_INSTALLER_TRAITS_H
#define HFXGEN_INSTALLER_TRAITS_H

#include <string>
#include <vector>

#include "installer_facts.h"

namespace hfxgen
{

// The patch's kind flags (g_app, g_spec, g_vcenter, g_swladdin, g_sql,
// g_cofferapp).
struct KindFlags {
    bool app = false;
    bool spec = false;
    bool vcenter = false;
    bool swladdin = false;
    bool sql = false;
    bool cofferapp = false;
};

KindFlags kind_flags(const std::string &product, const std::vector<EntryFacts> &files);

// Which script roles the patch has a script for.
struct ScriptFlags {
    bool preprocess = false;
    bool postprocess = false;
    bool pre_uninstall = false;
    bool post_uninstall = false;
    bool install_failure = false;
};

ScriptFlags script_flags(const std::vector<EntryFacts> &files);

// The patch's line in the record "pack.summary":
// "HFX_<target version>_PET<n>_SET<n>_HFX<n>".
std::string record_line(const PatchFacts &patch);

// "PET<n>_SET<n>_HFX<n>".
std::string patch_identifier(const PatchFacts &patch);

}  // namespace hfxgen

#endif
