// Reads the [patch] table: metadata, readme and disclaimer.
#include "patch_reader.h"

#include "disclaimer.h"
#include "errors.h"
#include "fsutil.h"
#include "installer_limits.h"
#include "path_rules.h"
#include "version_rules.h"

namespace hfxgen
{

namespace
{

// These defaults are used when version_file or master_version_file is absent. They pass through
// the same checks as text given in the manifest.
constexpr const char *kDefaultVersionFile = "/stashwell/bin/version";
constexpr const char *kDefaultMasterVersionFile = "/stashwell/version";

// The content of the file named by `key`, relative to `base`.
std::string read_text_key(const TableReader &table, std::string_view key,
                          const std::filesystem::path &base,
                          std::vector<std::filesystem::path> &inputs)
{
    std::string name = table.required_text(key);
    // The name is taken relative to the manifest's directory. The file counts as an input only
    // after its size, its readability and the NUL check have all passed.
    std::filesystem::path path = std::filesystem::absolute(base / name).lexically_normal();
    ReadResult content = read_whole_file(path, kMaxTextFile);
    if (content.error)
        table.fail(key, with_errno("cannot read \"" + name + "\"", content.error));
    if (!content.problem.empty())
        table.fail(key, "\"" + name + "\" " + content.problem);
    if (content.bytes.find('\0') != std::string::npos)
        table.fail(key, "\"" + name + "\" must not contain a NUL character");
    inputs.push_back(path);
    return content.bytes;
}

// The readme text, from exactly one of "readme" and "readme_file".
std::string read_readme(const TableReader &table, const std::filesystem::path &base,
                        std::vector<std::filesystem::path> &inputs)
{
    // Exactly one of the two keys must be present. When both are given, the error is reported at
    // "readme_file".
    bool inline_text = table.has("readme");
    bool from_file = table.has("readme_file");
    if (inline_text && from_file)
        table.fail("readme_file", "give either \"readme\" or \"readme_file\", not both");
    if (!inline_text && !from_file)
        table.fail("readme", "required key is missing (or give \"readme_file\")");
    return inline_text ? table.required_text("readme")
                       : read_text_key(table, "readme_file", base, inputs);
}

std::string read_disclaimer(const TableReader &table, const std::string &product,
                            const std::filesystem::path &base,
                            std::vector<std::filesystem::path> &inputs)
{
    bool inline_text = table.has("disclaimer");
    bool from_file = table.has("disclaimer_file");
    if (inline_text && from_file)
        table.fail("disclaimer_file",
                   "give either \"disclaimer\" or \"disclaimer_file\", not both");
    // With neither key given, the built-in default is returned without being checked. Text given
    // in the manifest must pass both the format check and the check that it fits once the product
    // name is filled in.
    if (!inline_text && !from_file)
        return std::string(default_disclaimer());
    const char *key = inline_text ? "disclaimer" : "disclaimer_file";
    std::string text =
        inline_text ? table.required_text(key) : read_text_key(table, key, base, inputs);
    if (std::optional<std::string> problem = disclaimer_problem(text))
        table.fail(key, *problem);
    if (std::optional<std::string> problem = disclaimer_fit_problem(text, product))
        table.fail(key, *problem);
    return text;
}

// A window bound: by default the target itself, name prefix and all, which
// no installed version reaches, so that only the exact test can pass.
std::string read_bound(const TableReader &table, std::string_view key, std::string_view target)
{
    // A bound is checked by bound_problem only when the manifest gives it. The default copy of the
    // target is not checked again.
    std::optional<std::string> bound = table.text(key);
    if (!bound)
        return std::string(target);
    if (std::optional<std::string> problem = bound_problem(*bound))
        table.fail(key, *problem);
    return *bound;
}

void read_versions(const TableReader &table, PatchInfo &patch)
{
    // The target is checked before the bounds, because both bounds can default to it.
    patch.target_version = table.required_text("target_version");
    if (std::optional<std::string> problem = target_version_problem(patch.target_version))
        table.fail("target_version", *problem);
    patch.version_min = read_bound(table, "version_min", patch.target_version);
    patch.version_max = read_bound(table, "version_max", patch.target_version);
}

// A file below the product root that the installer opens by name.
std::string read_root_file(const TableReader &table, std::string_view key,
                           std::string_view fallback)
{
    // The path must be absolute and normalised, and the root plus the path must stay below
    // kPathBuffer. The message gives the room left as kPathBuffer - 1 - kMaxRoot characters.
    std::string path = table.text(key).value_or(std::string(fallback));
    if (std::optional<std::string> problem = absolute_path_problem(path))
        table.fail(key, *problem);
    if (kMaxRoot + path.size() >= kPathBuffer)
        table.fail(key, "\"" + path + "\" is " + std::to_string(path.size()) +
                            " characters; after a product root of up to " +
                            std::to_string(kMaxRoot) + " characters the installer's " +
                            std::to_string(kPathBuffer) + "-byte path buffer leaves room for " +
                            std::to_string(kPathBuffer - 1 - kMaxRoot));
    return path;
}

std::string read_platform(const TableReader &table)
{
    // platform becomes the last part of the patch store directory's name, so it must be a single
    // path component.
    std::string platform = table.required_text("platform");
    if (std::optional<std::string> problem = component_problem(platform))
        table.fail("platform", *problem);
    return platform;
}

// How the payload is stored: raw unless "compress" names zstd.  Levels above
// 19 need a window larger than installers accept (8 MiB), which would
// make their memory grow with the payload.
void read_compression(const TableReader &table, PatchInfo &patch)
{
    // When "compress" is absent, the payload is stored uncompressed. When "compress_level" is
    // absent, zstd gets kDefaultZstdLevel (18) and no compression gets 0. An explicit level
    // requires zstd and must lie between 1 and kMaxZstdLevel.
    std::string coding = table.text("compress").value_or("none");
    if (coding == "zstd")
        patch.compression = Compression::zstd;
    else if (coding != "none")
        table.fail("compress", "\"" + coding + "\" is not a compression: use \"zstd\" or \"none\"");
    if (!table.has("compress_level")) {
        patch.compression_level = patch.compression == Compression::zstd ? kDefaultZstdLevel : 0;
        return;
    }
    if (patch.compression != Compression::zstd)
        table.fail("compress_level", "needs compress = \"zstd\"");
    patch.compression_level =
        static_cast<int>(*table.integer("compress_level", 1, kMaxZstdLevel, "a zstd level"));
}

// "delta_originals": where the entries that replace an original find it,
// relative to the manifest like every source.
void read_originals(const TableReader &table, const std::filesystem::path &base, PatchInfo &patch)
{
    std::optional<std::string> text = table.text("delta_originals");
    if (!text)
        return;
    // An empty text is rejected, so an empty originals_text always means the key was not given.
    // The key's position is kept for errors found after parsing.
    if (text->empty())
        table.fail("delta_originals", "must not be empty");
    patch.originals_text = *text;
    patch.originals = std::filesystem::absolute(base / *text).lexically_normal();
    toml::source_position at = table.position("delta_originals");
    patch.originals_line = at.line;
    patch.originals_column = at.column;
}

}  // namespace

PatchInfo read_patch(const TableReader &table, const std::filesystem::path &base,
                     std::vector<std::filesystem::path> &inputs)
{
    // Unknown keys are checked first, so a misspelt key is reported before the required key it may
    // stand for is found missing.
    table.reject_unknown({"product", "target_version", "version_min", "version_max",
                          "parent_ticket", "service_ticket", "hfx", "platform", "services_state",
                          "internal", "readme", "readme_file", "disclaimer", "disclaimer_file",
                          "version_file", "master_version_file", "compress", "compress_level",
                          "delta_originals"});
    PatchInfo patch;
    // The product is read before the disclaimer, because the disclaimer's fit check depends on it.
    patch.product = table.required_text("product");
    read_versions(table, patch);
    patch.parent_ticket = table.required_u32("parent_ticket");
    patch.service_ticket = table.required_u32("service_ticket");
    patch.hfx = table.required_u32("hfx");
    patch.platform = read_platform(table);
    // The range check keeps the narrowing cast exact. A missing key gives 0.
    patch.services_state = static_cast<int16_t>(
        table.integer("services_state", INT16_MIN, INT16_MAX, "a signed 16-bit integer")
            .value_or(0));
    patch.internal = table.flag("internal").value_or(false);
    patch.readme = read_readme(table, base, inputs);
    patch.disclaimer = read_disclaimer(table, patch.product, base, inputs);
    patch.version_file = read_root_file(table, "version_file", kDefaultVersionFile);
    patch.master_version_file =
        read_root_file(table, "master_version_file", kDefaultMasterVersionFile);
    read_compression(table, patch);
    read_originals(table, base, patch);
    return patch;
}

}  // namespace hfxgen
