// Reads one [[file]] table: where the file goes, its flags and its role.
#include "file_reader.h"

#include "path_rules.h"
#include "script_names.h"

namespace hfxgen
{

namespace
{

Role read_role(const TableReader &table)
{
    // A missing role means Role::none; a role that is given but not named by role_named is
    // reported against the "role" key.
    std::optional<std::string> text = table.text("role");
    if (!text)
        return Role::none;
    if (std::optional<Role> role = role_named(*text))
        return *role;
    table.fail("role", "unknown role \"" + *text +
                           "\" (expected preprocess, postprocess, uninstall_pre, uninstall_post or "
                           "install_failure)");
}

void read_source(const TableReader &table, const std::filesystem::path &base, FileEntry &entry)
{
    entry.source_text = table.required_text("source");
    // An empty source would resolve to the base directory itself, so it is refused.
    if (entry.source_text.empty())
        table.fail("source", "must not be empty");
    // The path is made absolute against base and normalised lexically, without touching the
    // filesystem. Its position is kept so later checks can point back at this key.
    entry.source = std::filesystem::absolute(base / entry.source_text).lexically_normal();
    toml::source_position at = table.position("source");
    entry.source_line = at.line;
    entry.source_column = at.column;
}

// The installed file name: a single path component.
void read_name(const TableReader &table, FileEntry &entry)
{
    std::optional<std::string> name = table.text("name");
    // Without a name key, the last component of the source text is used: "bin/tool" gives "tool",
    // while "bin/" gives an empty name that is refused below.
    entry.name = name.value_or(std::filesystem::path(entry.source_text).filename().string());
    // Errors point at whichever key supplied the name, so a bad default is reported against
    // "source".
    const char *key = name ? "name" : "source";
    toml::source_position at = table.position(key);
    entry.name_place = {key, at.line, at.column};
    if (entry.name.empty() || entry.name == "." || entry.name == "..")
        table.fail(key, "\"" + entry.name + "\" is not a usable file name");
    if (entry.name.find('/') != std::string::npos)
        table.fail(key, "\"" + entry.name + "\" must be a file name without \"/\"");
    if (std::optional<std::string> problem = control_character_problem(entry.name))
        table.fail(key, *problem);
}

void read_flags(const TableReader &table, FileEntry &entry)
{
    // Each flag that is not given defaults to false.
    entry.flags.tag_in_master = table.flag("tag_in_master").value_or(false);
    entry.flags.required = table.flag("required").value_or(false);
    entry.flags.optional = table.flag("optional").value_or(false);
    entry.flags.create = table.flag("create").value_or(false);
    entry.flags.allow_identical = table.flag("allow_identical").value_or(false);
    entry.flags.replace_symlink = table.flag("replace_symlink").value_or(false);
    entry.flags.spec_install_sh = table.flag("spec_install_sh").value_or(false);
    entry.flags.no_version_check = table.flag("no_version_check").value_or(false);
}

}  // namespace

FileEntry read_file_entry(const TableReader &table, const std::filesystem::path &base)
{
    // Unknown keys are rejected before anything else, so a misspelt key is reported as such rather
    // than as a missing required one.
    table.reject_unknown({"source", "dir", "name", "orig_checksums", "plugin", "version_tag",
                          "java_release", "tag_in_master", "required", "optional", "create",
                          "allow_identical", "replace_symlink", "spec_install_sh",
                          "no_version_check", "role", "checksum", "delta_from"});
    FileEntry entry;
    // The source is read before the name, because read_name falls back on source_text.
    read_source(table, base, entry);
    entry.dir = table.required_text("dir");
    if (std::optional<std::string> problem = absolute_path_problem(entry.dir))
        table.fail("dir", *problem);
    read_name(table, entry);
    entry.orig_checksums = table.u32_list("orig_checksums").value_or(std::vector<uint32_t>{});
    entry.plugin = table.text("plugin");  // known kinds: manifest_rules, which knows the product
    entry.version_tag = table.text("version_tag").value_or("");
    entry.java_release = table.text("java_release");
    read_flags(table, entry);
    entry.role = read_role(table);
    entry.checksum_override = table.u32("checksum");
    entry.delta_from_text = table.text("delta_from");
    // An empty delta_from still records its text and position but leaves delta_from unset, so
    // "given but empty" stays distinct from "not given".
    if (entry.delta_from_text) {
        toml::source_position at = table.position("delta_from");
        entry.delta_place = {"delta_from", at.line, at.column};
        if (!entry.delta_from_text->empty())
            entry.delta_from =
                std::filesystem::absolute(base / *entry.delta_from_text).lexically_normal();
    }
    return entry;
}

}  // namespace hfxgen
