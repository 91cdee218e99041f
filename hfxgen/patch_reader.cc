// Reads the [patch] table: metadata, readme and disclaimer.
#include "patch_reader.h"

#include "disclaimer.h"
#include "errors.h"
#include "fsutil.h"

namespace hfxgen
{

namespace
{

constexpr const char *kDefaultVersionFile = "/stashwell/bin/version";
constexpr const char *kDefaultMasterVersionFile = "/stashwell/version";

// The content of the file named by `key`, relative to `base`.
std::string read_text_key(const TableReader &table, std::string_view key,
                          const std::filesystem::path &base,
                          std::vector<std::filesystem::path> &inputs)
{
    std::string name = table.required_text(key);
    std::filesystem::path path = std::filesystem::absolute(base / name).lexically_normal();
    ReadResult content = read_whole_file(path);
    if (content.error)
        table.fail(key, with_errno("cannot read \"" + name + "\"", content.error));
    if (content.bytes.find('\0') != std::string::npos)
        table.fail(key, "\"" + name + "\" must not contain a NUL character");
    inputs.push_back(path);
    return content.bytes;
}

// The readme text, from exactly one of "readme" and "readme_file".
std::string read_readme(const TableReader &table, const std::filesystem::path &base,
                        std::vector<std::filesystem::path> &inputs)
{
    bool inline_text = table.has("readme");
    bool from_file = table.has("readme_file");
    if (inline_text && from_file)
        table.fail("readme_file", "give either \"readme\" or \"readme_file\", not both");
    if (!inline_text && !from_file)
        table.fail("readme", "required key is missing (or give \"readme_file\")");
    return inline_text ? table.required_text("readme")
                       : read_text_key(table, "readme_file", base, inputs);
}

std::string read_disclaimer(const TableReader &table, const std::filesystem::path &base,
                            std::vector<std::filesystem::path> &inputs)
{
    bool inline_text = table.has("disclaimer");
    bool from_file = table.has("disclaimer_file");
    if (inline_text && from_file)
        table.fail("disclaimer_file",
                   "give either \"disclaimer\" or \"disclaimer_file\", not both");
    if (!inline_text && !from_file)
        return std::string(default_disclaimer());
    const char *key = inline_text ? "disclaimer" : "disclaimer_file";
    std::string text =
        inline_text ? table.required_text(key) : read_text_key(table, key, base, inputs);
    if (std::optional<std::string> problem = disclaimer_problem(text))
        table.fail(key, *problem);
    return text;
}

void read_versions(const TableReader &table, PatchInfo &patch)
{
    patch.target_version = table.required_text("target_version");
    patch.version_min = table.text("version_min").value_or(patch.target_version);
    patch.version_max = table.text("version_max").value_or(patch.target_version);
    patch.version_file = table.text("version_file").value_or(kDefaultVersionFile);
    patch.master_version_file =
        table.text("master_version_file").value_or(kDefaultMasterVersionFile);
}

}  // namespace

PatchInfo read_patch(const TableReader &table, const std::filesystem::path &base,
                     std::vector<std::filesystem::path> &inputs)
{
    table.reject_unknown({"product", "target_version", "version_min", "version_max",
                          "parent_ticket", "service_ticket", "hfx", "platform", "services_state",
                          "internal", "readme", "readme_file", "disclaimer", "disclaimer_file",
                          "version_file", "master_version_file"});
    PatchInfo patch;
    patch.product = table.required_text("product");
    read_versions(table, patch);
    patch.parent_ticket = table.required_u32("parent_ticket");
    patch.service_ticket = table.required_u32("service_ticket");
    patch.hfx = table.required_u32("hfx");
    patch.platform = table.required_text("platform");
    patch.services_state = static_cast<int16_t>(
        table.integer("services_state", INT16_MIN, INT16_MAX, "a signed 16-bit integer")
            .value_or(0));
    patch.internal = table.flag("internal").value_or(false);
    patch.readme = read_readme(table, base, inputs);
    patch.disclaimer = read_disclaimer(table, base, inputs);
    return patch;
}

}  // namespace hfxgen
