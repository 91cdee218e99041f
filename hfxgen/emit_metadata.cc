// metadata.cc: the file table and the patch metadata.
#include "emit_metadata.h"

#include "checksum.h"
#include "compress.h"
#include "file_table.h"
#include "literal.h"

namespace hfxgen
{

namespace
{

// The continuation text passed to cxx_literal along with every string value.
constexpr std::string_view kContinuation = "            ";

std::string text(std::string_view value)
{
    return cxx_literal(value, kContinuation);
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

// Writes "extern const DECL = VALUE;". The explicit extern gives the constant external linkage,
// which a namespace-scope const would otherwise lack.
void global(std::string &out, std::string_view declaration, const std::string &value)
{
    out += "extern const ";
    out += declaration;
    out += " = " + value + ";\n";
}

void emit_globals(std::string &out, const PatchInfo &patch)
{
    global(out, "char *const g_target_sw_version", text(patch.target_version));
    global(out, "char *const g_target_sw_version_min", text(patch.version_min));
    global(out, "char *const g_target_sw_version_max", text(patch.version_max));
    // The "u" suffix writes the numbers as unsigned literals.
    global(out, "uint32_t g_parent_ticket", std::to_string(patch.parent_ticket) + "u");
    global(out, "uint32_t g_service_ticket", std::to_string(patch.service_ticket) + "u");
    global(out, "uint32_t g_hfx_num", std::to_string(patch.hfx) + "u");
    global(out, "char *const g_target_platform", text(patch.platform));
    global(out, "char *const g_product", text(patch.product));
    global(out, "char *const g_readme_text", text(patch.readme));
    global(out, "char *const g_legal_disclaimer", text(patch.disclaimer));
    global(out, "char *const g_version_file", text(patch.version_file));
    global(out, "char *const g_master_version_file", text(patch.master_version_file));
    global(out, "int16_t g_services_state", std::to_string(patch.services_state));
    global(out, "int32_t g_internal", flag(patch.internal));
}

// What start-up checks stored bytes by (compress.h).
void emit_stored_checksums(std::string &out, const Manifest &manifest)
{
    out += "\nextern const uint32_t g_stored_checksums[];\n";
    out += "const uint32_t g_stored_checksums[] = {";
    for (const FileEntry &file : manifest.files) {
        // Each file is checked before its checksum is written, and entries follow manifest.files,
        // so an entry's index matches the file's index in the file table.
        check_packed_content(file);
        out += std::to_string(recorded_stored_checksum(manifest, file)) + ", ";
    }
    // The trailing 0 closes the list.
    out += "0};\n";
}

// Which files are deltas, against which original (payload/image.h).
void emit_delta_records(std::string &out, const Manifest &manifest)
{
    out += "\nextern const delta_record g_delta_records[];\n";
    out += "const delta_record g_delta_records[] = {\n";
    for (const FileEntry &file : manifest.files) {
        DeltaSource none;
        // A file that is not a delta takes the zeros of a default DeltaSource and a flag of 0, so
        // every file still has one record at its own index.
        const DeltaSource &source = file.delta ? *file.delta : none;
        out += "    {" + std::to_string(source.reference_size) + "u, " +
               std::to_string(file.delta ? file.size : 0) + "u, " +
               std::to_string(source.reference_checksum) + "u, " + (file.delta ? "1" : "0") +
               "},\n";
    }
    out += "    {0, 0, 0, 0}};\n";
}

// The index that the installer reads its coding from and hfxgen inspect
// reads the image by (see payload/image.h).
void emit_index(std::string &out, const Manifest &manifest)
{
    const PatchInfo &patch = manifest.patch;
    bool zstd = patch.compression == Compression::zstd;
    // used and retain keep the index in the output even though no code refers to it.
    out += "\n__attribute__((section(HFX_INDEX_SECTION), used, retain)) extern const image_index "
           "g_image_index = {\n";
    out +=
        "    {'h', 'f', 'x', 'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'r', '-', 'i', 'd', 'x'},\n";
    out += "    HFX_INDEX_LAYOUT, sizeof(fileDef),\n";
    out += std::string("    ") + (zstd ? "HFX_CODING_ZSTD, " : "HFX_CODING_RAW, ") +
           std::to_string(zstd ? patch.compression_level : 0) + ",\n";
    out += "    " + text(HFXGEN_VERSION) + ",\n";
    out += "    g_files, &g_nFiles,\n";
    out += "    &g_target_sw_version, &g_target_sw_version_min, &g_target_sw_version_max,\n";
    out += "    &g_parent_ticket, &g_service_ticket, &g_hfx_num,\n";
    out += "    &g_target_platform, &g_product, &g_services_state, &g_internal,\n";
    // Each pointer is null exactly when emit_metadata skipped that table, since both use the same
    // predicates.
    out += std::string("    ") +
           (records_stored_checksums(manifest) ? "g_stored_checksums" : "nullptr") + ",\n";
    out += std::string("    ") + (has_deltas(manifest) ? "g_delta_records" : "nullptr") + ",\n};\n";
}

}  // namespace

std::string emit_metadata(const Manifest &manifest, const Layout &layout)
{
    std::string out = banner(manifest.file_name);
    out += "#include <cstddef>\n\n#include \"payload/image.h\"\n#include \"payload/payload.h\"\n\n";
    out += emit_file_table(manifest, layout);
    out += "extern const uint64_t g_nFiles = " + std::to_string(manifest.files.size()) + ";\n\n";
    emit_globals(out, manifest.patch);
    if (records_stored_checksums(manifest))
        emit_stored_checksums(out, manifest);
    if (has_deltas(manifest))
        emit_delta_records(out, manifest);
    // The index goes last because it takes the addresses of the file table, the count, the globals
    // and the optional tables, which must be declared before it.
    emit_index(out, manifest);
    return out;
}

}  // namespace hfxgen
