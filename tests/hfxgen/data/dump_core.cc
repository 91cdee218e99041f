// A stand-in installer core for the generator tests: instead of installing,
// it reports everything the generated data holds.  hfxgen links it like the
// real core library.
//
//   installer OUTDIR   prints the metadata and file table on standard output,
//                      writes the readme to OUTDIR/readme, the disclaimer as
//                      the installer formats it to OUTDIR/disclaimer, and the
//                      content of file i (joined from its chunks) to OUTDIR/file<i>.
#include <cstdint>
#include <cstdio>
#include <string>

#include "payload/image.h"
#include "payload/payload.h"

// hfxgen makes a core's hfx_entry the installer's entry point; this one
// goes straight to the C library's start.
// Its own section: a top-level asm lands wherever the compiler left off.
asm(".pushsection .text\n"
    ".globl hfx_entry\n"
    "hfx_entry:\n"
    "    jmp _start\n"
    ".popsection\n");

namespace
{

std::string text(const char *s)
{
    if (!s)
        return "(null)";
    std::string out;
    for (const char *p = s; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += (c >= 0x20 && c < 0x7F && c != '\\') ? std::string(1, *p) : std::string(hex);
    }
    return out;
}

void save(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

void print_metadata()
{
    printf("product=%s\n", text(g_product).c_str());
    printf("version=%s min=%s max=%s\n", text(g_target_sw_version).c_str(),
           text(g_target_sw_version_min).c_str(), text(g_target_sw_version_max).c_str());
    printf("tickets=%u/%u hfx=%u\n", g_parent_ticket, g_service_ticket, g_hfx_num);
    printf("platform=%s services_state=%d internal=%d\n", text(g_target_platform).c_str(),
           g_services_state, g_internal);
    printf("version_file=%s master=%s\n", text(g_version_file).c_str(),
           text(g_master_version_file).c_str());
    printf("files=%llu\n", static_cast<unsigned long long>(g_nFiles));
}

void print_chunks(const fileDef &f, const std::string &content_path)
{
    std::string content;
    printf(" chunks=[");
    for (uint32_t c = 0; c < f.num_chunks; c++) {
        const chunk *k = f.chunks[c];
        printf("%s%llu", c ? "," : "", static_cast<unsigned long long>(k->size));
        if (reinterpret_cast<uintptr_t>(k->data) % 64 != 0)
            printf("(unaligned)");
        content.append(reinterpret_cast<const char *>(k->data), k->size);
    }
    printf("]%s", f.chunks ? "" : " chunks=null");
    save(content_path, content.data(), content.size());
}

void print_file(uint64_t i, const std::string &outdir)
{
    const fileDef &f = g_files[i];
    printf("file %llu: %s/%s checksum=%u orig=[", static_cast<unsigned long long>(i),
           text(f.dir).c_str(), text(f.name).c_str(), f.checksum);
    for (uint32_t o = 0; o < f.num_orig_checksums; o++)
        printf("%s%u", o ? "," : "", f.orig_checksums[o]);
    printf("]%s", f.orig_checksums ? "" : " orig=null");
    print_chunks(f, outdir + "/file" + std::to_string(i));
    printf(" tag=%s java=%s plugin=%s base=%s\n", text(f.version_tag).c_str(),
           text(f.java_release).c_str(), text(f.plugin).c_str(), text(f.base).c_str());
    printf("  flags tag_in_master=%d required=%d optional=%d create=%d allow_identical=%d "
           "replace_symlink=%d"
           " spec_install_sh=%d no_version_check=%d\n",
           f.tag_in_master, f.required, f.optional, f.create, f.allow_identical, f.replace_symlink,
           f.spec_install_sh, f.no_version_check);
    printf("  roles pre=%d post=%d pre_uninstall=%d post_uninstall=%d failure=%d run=%d%d%d%d\n",
           f.is_preprocess, f.is_postprocess, f.is_pre_uninstall, f.is_post_uninstall,
           f.is_install_failure, f.skip, f.was_missing, f.written, f.created);
}

// The index's coding and, per file, the stored checksum and delta record.
void print_index()
{
    const image_index &index = g_image_index;
    printf("index layout=%u coding=%d level=%d stored=", index.layout, index.coding,
           index.coding_level);
    for (uint64_t i = 0; index.stored_checksums && i < g_nFiles; i++)
        printf("%s%u", i ? "," : "[", index.stored_checksums[i]);
    printf("%s deltas=", !index.stored_checksums ? "null" : g_nFiles ? "]" : "[]");
    for (uint64_t i = 0; index.deltas && i < g_nFiles; i++) {
        const delta_record &d = index.deltas[i];
        printf("%s%u:%llu:%llu:%u", i ? "," : "[", d.is_delta,
               static_cast<unsigned long long>(d.reference_size),
               static_cast<unsigned long long>(d.content_size), d.reference_checksum);
    }
    printf("%s\n", !index.deltas ? "null" : g_nFiles ? "]" : "[]");
}

}  // namespace

int main(int argc, char **argv)
{
    std::string outdir = argc > 1 ? argv[1] : ".";
    print_metadata();
    for (uint64_t i = 0; i < g_nFiles; i++)
        print_file(i, outdir);
    print_index();
    save(outdir + "/readme", g_readme_text, std::string(g_readme_text).size());
    char disclaimer[4096];
    int n = snprintf(disclaimer, sizeof disclaimer, g_legal_disclaimer, g_product);
    save(outdir + "/disclaimer", disclaimer, n > 0 ? static_cast<size_t>(n) : 0);
    return 0;
}
