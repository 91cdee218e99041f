// Script roles and their file names.
#include "script_names.h"

#include <array>

#include "wording.h"

namespace hfxgen
{

namespace
{

// One row per role: the key a manifest uses, the wording for messages, and the stem every accepted
// script name starts with.
struct RoleInfo {
    Role role;
    std::string_view key;
    std::string_view description;
    std::string_view prefix;  // the name before the ticket number
};

// Row order is the order in which role_of_script_name tries the roles.
constexpr std::array<RoleInfo, 5> kRoles{{
    {Role::preprocess, "preprocess", "pre-install", "preprocess_install_"},
    {Role::postprocess, "postprocess", "post-install", "install-"},
    {Role::uninstall_pre, "uninstall_pre", "pre-uninstall", "pre_proc_uninstall_"},
    {Role::uninstall_post, "uninstall_post", "post-uninstall", "post_uninstall-"},
    {Role::install_failure, "install_failure", "install-failure", "install_failure_"},
}};

// Null for Role::none or any role without a row; role_key and role_description then give "" and
// script_names an empty list.
const RoleInfo *info(Role role)
{
    for (const RoleInfo &row : kRoles)
        if (row.role == role)
            return &row;
    return nullptr;
}

}  // namespace

std::optional<Role> role_named(std::string_view text)
{
    for (const RoleInfo &row : kRoles)
        if (row.key == text)
            return row.role;
    return std::nullopt;
}

std::string_view role_key(Role role)
{
    const RoleInfo *row = info(role);
    return row ? row->key : "";
}

std::string_view role_description(Role role)
{
    const RoleInfo *row = info(role);
    return row ? row->description : "";
}

std::vector<std::string> script_names(Role role, uint32_t service_ticket)
{
    const RoleInfo *row = info(role);
    if (!row)
        return {};
    // Example: Role::postprocess with 4711 gives "install-4711.sh", "install-4711.pl" and the bare
    // "install-4711".
    std::string stem = std::string(row->prefix) + std::to_string(service_ticket);
    return {stem + ".sh", stem + ".pl", stem};
}

// Rebuilds each role's three names for this number and compares them exactly; the first row that
// matches wins, and a name matching no row gives Role::none.
Role role_of_script_name(std::string_view name, uint32_t service_ticket)
{
    for (const RoleInfo &row : kRoles)
        for (const std::string &accepted : script_names(row.role, service_ticket))
            if (accepted == name)
                return row.role;
    return Role::none;
}

std::string quoted_choices(const std::vector<std::string> &names)
{
    std::vector<std::string> quoted;
    // Each name is wrapped in double quotes before joined_list joins them with " or " as its
    // separator.
    for (const std::string &name : names)
        quoted.push_back("\"" + name + "\"");
    return joined_list(quoted, " or ");
}

}  // namespace hfxgen
