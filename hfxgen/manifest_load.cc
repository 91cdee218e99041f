// Loading a patch manifest: the top level of the document.
#include "manifest_load.h"

#include <toml++/toml.h>

#include "delta_source.h"
#include "errors.h"
#include "file_reader.h"
#include "fsutil.h"
#include "installer_limits.h"
#include "manifest_rules.h"
#include "patch_reader.h"
#include "payload_scan.h"
#include "table_reader.h"

namespace hfxgen
{

namespace
{

// Turns a toml++ parse error into a ManifestError that names the manifest by `path` and gives the
// line and column where the error's source region starts.
toml::table parse_toml(std::string_view text, const std::string &path)
{
    try {
        return toml::parse(text, std::string_view{path});
    } catch (const toml::parse_error &error) {
        toml::source_position at = position_of(error.source());
        throw ManifestError(path, at.line, at.column, error.description());
    }
}

std::string file_name_of(const std::string &path)
{
    return std::filesystem::path(path).filename().string();
}

}  // namespace

Manifest parse_manifest(std::string_view text, const std::string &path,
                        const std::filesystem::path &base)
{
    // The whole text is parsed before any key is checked, so a syntax error anywhere is reported
    // before any other problem.
    toml::table document = parse_toml(text, path);
    TableReader top(path, document, "top level");
    top.reject_unknown({"patch", "file"});
    const toml::table *patch = top.subtable("patch");
    if (!patch)
        top.fail("patch", "required table [patch] is missing");

    Manifest manifest;
    manifest.path = path;
    manifest.file_name = file_name_of(path);
    TableReader patch_reader(path, *patch, "[patch]");
    manifest.patch = read_patch(patch_reader, base, manifest.inputs);
    // One reader per [[file]] table is kept alive, in the same order as manifest.files, so that
    // check_manifest_rules can report a problem at a key of the table it concerns.
    std::vector<TableReader> readers;
    std::vector<const toml::table *> files = top.table_array("file");
    for (size_t i = 0; i < files.size(); i++) {
        readers.emplace_back(path, *files[i], file_table_label(i));
        manifest.files.push_back(read_file_entry(readers.back(), base));
    }
    // Rules that span tables run only after every table has been read.
    check_manifest_rules(manifest, patch_reader, readers);
    return manifest;
}

Manifest load_manifest(const std::string &path, Measure measure)
{
    ReadResult text = read_whole_file(path, kMaxManifest);
    if (text.error)
        throw Error(with_errno("cannot read manifest \"" + path + "\"", text.error));
    if (!text.problem.empty())
        throw Error("cannot read manifest \"" + path + "\": it " + text.problem);
    // The canonical directory makes every path hfxgen writes the same,
    // whichever way the manifest was named.
    std::filesystem::path file = std::filesystem::absolute(path);
    // std::filesystem::canonical throws when the directory cannot be resolved. Resolving it here
    // means relative sources give the same absolute paths however `path` was spelt.
    std::filesystem::path base = std::filesystem::canonical(file.parent_path());
    Manifest manifest = parse_manifest(text.bytes, path, base);
    // The manifest is put ahead of the readme and disclaimer files that parsing appended to
    // `inputs`.
    manifest.inputs.insert(manifest.inputs.begin(), base / file.filename());
    // The order matters. check_payload_rules needs the measured sizes, delta sources are resolved
    // only after the payload passes, and checksums are computed last, only when asked for.
    measure_sizes(manifest);
    check_payload_rules(manifest);
    resolve_delta_sources(manifest);
    if (measure == Measure::sizes_and_checksums)
        compute_checksums(manifest);
    return manifest;
}

}  // namespace hfxgen
