// The feature kinds of the installer's plugin dispatch.
#include "plugin_kinds.h"

#include <algorithm>
#include <array>

#include "wording.h"

namespace hfxgen
{

namespace
{

// Matching is exact and case-sensitive: "java_gui" or "Sql" is not a known kind.
constexpr std::array<std::string_view, 10> kKinds{
    "JAVA_GUI", "DiDI",     "PBX",        "ReDU",         "ORACLE",
    "DODAV",    "INSTSPEC", "swvcplugin", "TelvSWLAddIn", "SQL",
};

}  // namespace

bool known_plugin_kind(std::string_view kind)
{
    return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

std::string known_plugin_kinds()
{
    // The kinds are listed in array order, with " or " as the separator joined_list is given.
    return joined_list({kKinds.begin(), kKinds.end()}, " or ");
}

}  // namespace hfxgen
