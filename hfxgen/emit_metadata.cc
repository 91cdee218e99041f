// metadata.cc: the file table and the patch metadata.
#include "emit_metadata.h"

#include "file_table.h"
#include "literal.h"

namespace hfxgen
{

namespace
{

constexpr std::string_view kContinuation = "            ";

std::string text(std::string_view value)
{
    return cxx_literal(value, kContinuation);
}

std::string flag(bool value)
{
    return value ? "1" : "0";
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

}  // namespace

std::string emit_metadata(const Manifest &manifest, const Layout &layout)
{
    std::string out = banner(manifest.file_name);
    out += "#include <cstddef>\n\n#include \"payload/payload.h\"\n\n";
    out += emit_file_table(manifest, layout);
    out += "extern const uint64_t g_nFiles = " + std::to_string(manifest.files.size()) + ";\n\n";
    emit_globals(out, manifest.patch);
    return out;
}

}  // namespace hfxgen
