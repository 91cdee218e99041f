// metadata.cc: the file table and the patch metadata.
#include "emit_metadata.h"

#include "literal.h"

namespace hfxgen
{

namespace
{

constexpr std::string_view kFieldIndent = "        ";
constexpr std::string_view kContinuation = "            ";

std::string text(std::string_view value)
{
    return cxx_literal(value, kContinuation);
}

std::string optional_text(const std::optional<std::string> &value)
{
    return value ? text(*value) : "nullptr";
}

std::string number(uint64_t value)
{
    return std::to_string(value);
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

std::string chunk_list_name(const FileChunks &chunks)
{
    return "chunklist" + number(chunks.first);
}

std::string orig_checksums_name(size_t file)
{
    return "origchecksums" + number(file + 1);
}

void field(std::string &out, std::string_view name, const std::string &value)
{
    out += kFieldIndent;
    out += '.';
    out += name;
    out += " = " + value + ",\n";
}

void emit_chunk_declarations(std::string &out, const Layout &layout)
{
    for (const FileChunks &chunks : layout.files)
        for (uint64_t n = chunks.first; n < chunks.first + chunks.count; n++)
            out += "extern const chunk chunk" + number(n) + ";\n";
}

void emit_chunk_lists(std::string &out, const Layout &layout)
{
    for (const FileChunks &chunks : layout.files) {
        if (chunks.count == 0)
            continue;
        out += "extern const chunk *const " + chunk_list_name(chunks) + "[] = {";
        for (uint64_t i = 0; i < chunks.count; i++)
            out += (i % 8 == 0 ? "\n    " : " ") + ("&chunk" + number(chunks.first + i)) + ",";
        out += "\n};\n";
    }
}

void emit_orig_checksums(std::string &out, const Manifest &manifest)
{
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const std::vector<uint32_t> &sums = manifest.files[i].orig_checksums;
        if (sums.empty())
            continue;
        out += "extern const uint32_t " + orig_checksums_name(i) + "[] = {";
        for (uint32_t sum : sums)
            out += number(sum) + "u, ";
        out.resize(out.size() - 2);
        out += "};\n";
    }
}

void emit_role_fields(std::string &out, Role role)
{
    field(out, "is_preprocess", flag(role == Role::preprocess));
    field(out, "is_postprocess", flag(role == Role::postprocess));
    field(out, "is_pre_uninstall", flag(role == Role::uninstall_pre));
    field(out, "is_post_uninstall", flag(role == Role::uninstall_post));
    field(out, "is_install_failure", flag(role == Role::install_failure));
}

// Every member in declaration order: designated initializers must follow it,
// and naming the run-time members too keeps the table explicit.
void emit_file(std::string &out, const FileEntry &file, const FileChunks &chunks, size_t index)
{
    out += "    {\n";
    field(out, "checksum", number(file.checksum()) + "u");
    field(out, "num_orig_checksums", number(file.orig_checksums.size()));
    field(out, "orig_checksums",
          file.orig_checksums.empty() ? "nullptr" : orig_checksums_name(index));
    field(out, "dir", text(file.dir));
    field(out, "base", "nullptr");
    field(out, "name", text(file.name));
    field(out, "num_chunks", number(chunks.count));
    field(out, "chunks", chunks.count == 0 ? "nullptr" : chunk_list_name(chunks));
    field(out, "version_tag", text(file.version_tag));
    field(out, "tag_in_master", flag(file.tag_in_master));
    field(out, "java_release", optional_text(file.java_release));
    field(out, "required", flag(file.required));
    field(out, "plugin", optional_text(file.plugin));
    field(out, "optional", flag(file.optional));
    field(out, "create", flag(file.create));
    field(out, "skip", "0");
    field(out, "was_missing", "0");
    field(out, "allow_identical", flag(file.allow_identical));
    field(out, "replace_symlink", flag(file.replace_symlink));
    field(out, "spec_install_sh", flag(file.spec_install_sh));
    field(out, "no_version_check", flag(file.no_version_check));
    emit_role_fields(out, file.role);
    field(out, "written", "0");
    field(out, "created", "0");
    out += "    },\n";
}

void emit_file_table(std::string &out, const Manifest &manifest, const Layout &layout)
{
    if (manifest.files.empty()) {
        out += "// C++ has no empty arrays: one unused entry, and g_nFiles says 0.\n";
        out += "fileDef g_files[1] = {};\n";
    } else {
        out += "fileDef g_files[] = {\n";
        for (size_t i = 0; i < manifest.files.size(); i++)
            emit_file(out, manifest.files[i], layout.files[i], i);
        out += "};\n";
    }
    out += "extern const uint64_t g_nFiles = " + number(manifest.files.size()) + ";\n";
}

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
    global(out, "uint32_t g_parent_ticket", number(patch.parent_ticket) + "u");
    global(out, "uint32_t g_service_ticket", number(patch.service_ticket) + "u");
    global(out, "uint32_t g_hfx_num", number(patch.hfx) + "u");
    global(out, "char *const g_target_platform", text(patch.platform));
    global(out, "char *const g_product", text(patch.product));
    global(out, "char *const g_readme_text", text(patch.readme));
    global(out, "char *const g_legal_disclaimer", text(patch.disclaimer));
    global(out, "char *const g_version_file", text(patch.version_file));
    global(out, "char *const g_master_version_file", text(patch.master_version_file));
    global(out, "int16_t g_services_state", std::to_string(patch.services_state));
    global(out, "int32_t g_internal", flag(patch.internal));
}

}  // namespace

std::string emit_metadata(const Manifest &manifest, const Layout &layout)
{
    std::string out = banner(manifest.file_name);
    out += "#include \"payload/payload.h\"\n\n";
    emit_chunk_declarations(out, layout);
    emit_chunk_lists(out, layout);
    emit_orig_checksums(out, manifest);
    out += "\n";
    emit_file_table(out, manifest, layout);
    out += "\n";
    emit_globals(out, manifest.patch);
    return out;
}

}  // namespace hfxgen
