// The script roles and the file names under which the installer runs each
// role's script: it finds a role's script by file name alone, with the
// patch's service ticket number in the name.
#ifndef HFXGEN_SCRIPT_NAMES_H
#define HFXGEN_SCRIPT_NAMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.h"

namespace hfxgen
{

// The role a manifest names ("postprocess"), or nothing when it is unknown.
std::optional<Role> role_named(std::string_view text);

// "postprocess" for Role::postprocess.
std::string_view role_key(Role role);

// "post-install" for Role::postprocess.
std::string_view role_description(Role role);

// The three names the installer accepts for `role` with `service_ticket`.
std::vector<std::string> script_names(Role role, uint32_t service_ticket);

// The role whose script the installer would take a file named `name` for.
Role role_of_script_name(std::string_view name, uint32_t service_ticket);

// "\"a\", \"b\" or \"c\"".
std::string quoted_choices(const std::vector<std::string> &names);

}  // namespace hfxgen

#endif
