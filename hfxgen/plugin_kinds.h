// The feature kinds the installer knows; any other "plugin" text stops the
// installer on the host.
#ifndef HFXGEN_PLUGIN_KINDS_H
#define HFXGEN_PLUGIN_KINDS_H

#include <string>
#include <string_view>

namespace hfxgen
{

bool known_plugin_kind(std::string_view kind);

// "JAVA_GUI, DiDI, ... or SQL", for messages.
std::string known_plugin_kinds();

}  // namespace hfxgen

#endif
