// The feature kinds the installer knows; any other "plugin" text stops a
// product patch on the host and is a storage-appliance file in a
// storage-appliance patch.
#ifndef HFXGEN_PLUGIN_KINDS_H
#define HFXGEN_PLUGIN_KINDS_H

#include <string>
#include <string_view>

namespace hfxgen
{

// The product code of storage-appliance patches.
inline constexpr std::string_view kStorageApplianceProduct = "COF-A";

bool known_plugin_kind(std::string_view kind);

// "JAVA_GUI, DiDI, ... or SQL", for messages.
std::string known_plugin_kinds();

}  // namespace hfxgen

#endif
