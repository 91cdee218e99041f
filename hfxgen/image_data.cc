// The installer's data region as bytes, and the placeholders it replaces.
#include "image_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "checksum.h"
#include "compress.h"
#include "file_entry_layout.h"
#include "file_table.h"
#include "installer_limits.h"
#include "layout.h"
#include "literal.h"
#include "payload/image.h"
#include "render.h"
#include "toolchain.h"

namespace hfxgen
{

namespace
{

// The globals the core reads, each at a fixed offset of .hfx_const, with
// the type the core declares it with (the anchor checks it, as a compiled
// definition would) and the bytes it takes.
struct GlobalSlot {
    const char *name;
    const char *type;
    unsigned offset;
    unsigned size;
};

inline constexpr GlobalSlot kGlobalSlots[] = {
    {"g_nFiles", "const uint64_t", 0, 8},
    {"g_target_sw_version", "const char *const", 8, 8},
    {"g_target_sw_version_min", "const char *const", 16, 8},
    {"g_target_sw_version_max", "const char *const", 24, 8},
    {"g_parent_ticket", "const uint32_t", 32, 4},
    {"g_service_ticket", "const uint32_t", 40, 4},
    {"g_hfx_num", "const uint32_t", 48, 4},
    {"g_target_platform", "const char *const", 56, 8},
    {"g_product", "const char *const", 64, 8},
    {"g_readme_text", "const char *const", 72, 8},
    {"g_legal_disclaimer", "const char *const", 80, 8},
    {"g_version_file", "const char *const", 88, 8},
    {"g_master_version_file", "const char *const", 96, 8},
    {"g_services_state", "const int16_t", 104, 2},
    {"g_internal", "const int32_t", 112, 4},
};

// Every file needs a "source" key, six bytes of the manifest at least: no
// manifest hfxgen reads can outgrow the table's room.
static_assert(kMaxManifest / 6 < kMaxFiles);

// What the globals take at the start of .hfx_const.
constexpr uint64_t kSlotsSize = 128;

constexpr uint64_t kChunkRecordSize = 16;

consteval GlobalSlot slot(std::string_view name)
{
    for (const GlobalSlot &global : kGlobalSlots)
        if (name == global.name)
            return global;
    throw "no such global";
}

// A section's bytes, written little-endian at offsets.
class Bytes
{
  public:
    explicit Bytes(uint64_t size) : data_(size, '\0') {}

    void put(uint64_t offset, uint64_t value, unsigned size)
    {
        for (unsigned i = 0; i < size; i++)
            data_[offset + i] = static_cast<char>(value >> (8 * i) & 0xff);
    }

    void put_bytes(uint64_t offset, const void *bytes, size_t size)
    {
        memcpy(data_.data() + offset, bytes, size);
    }

    std::string take() { return std::move(data_); }

  private:
    std::string data_;
};

// Where each region of .hfx_const begins.
struct TablePlan {
    uint64_t records = 0;  // chunk records, all files' in table order
    uint64_t lists = 0;    // chunk lists, one pointer per chunk
    uint64_t orig = 0;     // accepted original checksums
    uint64_t stored = 0;   // stored-frame checksums (compressed, or with deltas)
    uint64_t deltas = 0;   // delta records (with deltas)
    uint64_t strings = 0;  // NUL-terminated strings, each once
};

TablePlan plan_table(const Manifest &manifest, uint64_t chunks)
{
    TablePlan plan;
    plan.records = kSlotsSize;
    plan.lists = plan.records + kChunkRecordSize * chunks;
    plan.orig = plan.lists + 8 * chunks;
    uint64_t orig_count = 0;
    for (const FileEntry &file : manifest.files)
        orig_count += file.orig_checksums.size();
    plan.stored = plan.orig + 4 * orig_count;
    uint64_t files = manifest.files.size() + 1;
    plan.deltas = align_up(plan.stored + (records_stored_checksums(manifest) ? 4 * files : 0), 8);
    plan.strings = plan.deltas + (has_deltas(manifest) ? sizeof(delta_record) * files : 0);
    return plan;
}

// The strings, each once, after the fixed-size regions.
class Strings
{
  public:
    explicit Strings(uint64_t offset) : offset_(offset) {}

    uint64_t address(const std::string &text)
    {
        auto [it, added] = offsets_.emplace(text, offset_ + bytes_.size());
        if (added)
            bytes_.append(text.c_str(), text.size() + 1);
        return kConstAddress + it->second;
    }

    uint64_t optional(const std::optional<std::string> &text) { return text ? address(*text) : 0; }

    const std::string &bytes() const { return bytes_; }

  private:
    uint64_t offset_;
    std::string bytes_;
    std::unordered_map<std::string, uint64_t> offsets_;
};

// The file table (writable) and the constants but their strings, which go
// into `strings`.
class TableWriter
{
  public:
    TableWriter(Bytes &files, Bytes &constants, Strings &strings)
        : files_(files), constants_(constants), strings_(strings)
    {
    }

    void put(uint64_t offset, uint64_t value, unsigned size)
    {
        constants_.put(offset, value, size);
    }
    void global(GlobalSlot slot, uint64_t value) { put(slot.offset, value, slot.size); }
    void text(GlobalSlot slot, const std::string &text) { global(slot, strings_.address(text)); }

    void member(uint64_t entry, EntryMember field, uint64_t value)
    {
        files_.put(entry + field.offset, value, field.size);
    }

    Strings &strings() { return strings_; }

  private:
    Bytes &files_;
    Bytes &constants_;
    Strings &strings_;
};

void write_globals(TableWriter &out, const Manifest &manifest)
{
    const PatchInfo &patch = manifest.patch;
    out.global(slot("g_nFiles"), manifest.files.size());
    out.text(slot("g_target_sw_version"), patch.target_version);
    out.text(slot("g_target_sw_version_min"), patch.version_min);
    out.text(slot("g_target_sw_version_max"), patch.version_max);
    out.global(slot("g_parent_ticket"), patch.parent_ticket);
    out.global(slot("g_service_ticket"), patch.service_ticket);
    out.global(slot("g_hfx_num"), patch.hfx);
    out.text(slot("g_target_platform"), patch.platform);
    out.text(slot("g_product"), patch.product);
    out.text(slot("g_readme_text"), patch.readme);
    out.text(slot("g_legal_disclaimer"), patch.disclaimer);
    out.text(slot("g_version_file"), patch.version_file);
    out.text(slot("g_master_version_file"), patch.master_version_file);
    out.global(slot("g_services_state"), static_cast<uint16_t>(patch.services_state));
    out.global(slot("g_internal"), patch.internal ? 1 : 0);
}

// One file's entry; `chunk_list` and `orig` are addresses, 0 for none.
void write_entry(TableWriter &out, uint64_t entry, const FileEntry &file, uint64_t chunks,
                 uint64_t chunk_list, uint64_t orig)
{
    Strings &strings = out.strings();
    out.member(entry, entry_member("checksum"), file.checksum());
    out.member(entry, entry_member("num_orig_checksums"), file.orig_checksums.size());
    out.member(entry, entry_member("orig_checksums"), orig);
    out.member(entry, entry_member("dir"), strings.address(file.dir));
    out.member(entry, entry_member("name"), strings.address(file.name));
    out.member(entry, entry_member("num_chunks"), chunks);
    out.member(entry, entry_member("chunks"), chunk_list);
    out.member(entry, entry_member("version_tag"), strings.address(file.version_tag));
    out.member(entry, entry_member("tag_in_master"), file.flags.tag_in_master);
    out.member(entry, entry_member("java_release"), strings.optional(file.java_release));
    out.member(entry, entry_member("required"), file.flags.required);
    out.member(entry, entry_member("plugin"), strings.optional(file.plugin));
    out.member(entry, entry_member("optional"), file.flags.optional);
    out.member(entry, entry_member("create"), file.flags.create);
    out.member(entry, entry_member("allow_identical"), file.flags.allow_identical);
    out.member(entry, entry_member("replace_symlink"), file.flags.replace_symlink);
    out.member(entry, entry_member("spec_install_sh"), file.flags.spec_install_sh);
    out.member(entry, entry_member("no_version_check"), file.flags.no_version_check);
    out.member(entry, entry_member("is_preprocess"), file.role == Role::preprocess);
    out.member(entry, entry_member("is_postprocess"), file.role == Role::postprocess);
    out.member(entry, entry_member("is_pre_uninstall"), file.role == Role::uninstall_pre);
    out.member(entry, entry_member("is_post_uninstall"), file.role == Role::uninstall_post);
    out.member(entry, entry_member("is_install_failure"), file.role == Role::install_failure);
}

// Every file's entry, chunk records and list, and accepted checksums.
void write_files(TableWriter &out, const Manifest &manifest, const Layout &layout,
                 const TablePlan &plan, const std::vector<uint64_t> &payload_offsets)
{
    uint64_t record = plan.records, list = plan.lists, orig = plan.orig;
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const FileEntry &file = manifest.files[i];
        uint64_t chunks = layout.files[i].count;
        uint64_t entry = kEntrySize * i;
        write_entry(out, entry, file, chunks, chunks ? kConstAddress + list : 0,
                    file.orig_checksums.empty() ? 0 : kConstAddress + orig);
        for (uint64_t c = 0; c < chunks; c++, record += kChunkRecordSize, list += 8) {
            uint64_t data = kPayloadAddress + payload_offsets[i] + c * kChunkSize;
            out.put(record, chunk_size(file.stored_size(), c), 8);
            out.put(record + 8, data, 8);
            out.put(list, kConstAddress + record, 8);
        }
        for (uint32_t sum : file.orig_checksums) {
            out.put(orig, sum, 4);
            orig += 4;
        }
    }
}

// What start-up checks stored bytes by (compress.h).  The build takes a
// packed file's content checksum from its proven decoding (payload_copy.h),
// so nothing here can disagree.
void write_stored_checksums(TableWriter &out, const Manifest &manifest, const TablePlan &plan)
{
    uint64_t at = plan.stored;
    for (const FileEntry &file : manifest.files) {
        out.put(at, recorded_stored_checksum(manifest, file), 4);
        at += 4;
    }
}

#define HFX_DELTA_PUT(out, at, field, value)                                                       \
    out.put(at + offsetof(delta_record, field), value, sizeof(delta_record::field))

// Which files are deltas, against which original.
void write_delta_records(TableWriter &out, const Manifest &manifest, const TablePlan &plan)
{
    uint64_t at = plan.deltas;
    for (const FileEntry &file : manifest.files) {
        if (file.delta) {
            HFX_DELTA_PUT(out, at, reference_size, file.delta->reference_size);
            HFX_DELTA_PUT(out, at, content_size, file.size);
            HFX_DELTA_PUT(out, at, reference_checksum, file.delta->reference_checksum);
            HFX_DELTA_PUT(out, at, is_delta, 1);
        }
        at += sizeof(delta_record);
    }
}

#define HFX_INDEX_PUT(bytes, field, value)                                                         \
    bytes.put(offsetof(image_index, field), value, sizeof(image_index::field))

// The index that the installer reads its coding from and inspect reads the
// image by; its pointers lead to the globals' slots.
std::string index_bytes(const Manifest &manifest, Strings &strings, const TablePlan &plan)
{
    bool stored = records_stored_checksums(manifest);
    bool zstd = manifest.patch.compression == Compression::zstd;
    Bytes index(sizeof(image_index));
    index.put_bytes(0, HFX_INDEX_MAGIC, sizeof image_index::magic);
    HFX_INDEX_PUT(index, layout, HFX_INDEX_LAYOUT);
    HFX_INDEX_PUT(index, file_entry_size, kEntrySize);
    HFX_INDEX_PUT(index, coding, zstd ? HFX_CODING_ZSTD : HFX_CODING_RAW);
    HFX_INDEX_PUT(index, coding_level, zstd ? manifest.patch.compression_level : 0);
    HFX_INDEX_PUT(index, hfxgen_version, strings.address(HFXGEN_VERSION));
    HFX_INDEX_PUT(index, files, kTableAddress);
    HFX_INDEX_PUT(index, file_count, kConstAddress + slot("g_nFiles").offset);
    HFX_INDEX_PUT(index, target_sw_version, kConstAddress + slot("g_target_sw_version").offset);
    HFX_INDEX_PUT(index, target_sw_version_min,
                  kConstAddress + slot("g_target_sw_version_min").offset);
    HFX_INDEX_PUT(index, target_sw_version_max,
                  kConstAddress + slot("g_target_sw_version_max").offset);
    HFX_INDEX_PUT(index, parent_ticket, kConstAddress + slot("g_parent_ticket").offset);
    HFX_INDEX_PUT(index, service_ticket, kConstAddress + slot("g_service_ticket").offset);
    HFX_INDEX_PUT(index, hfx_num, kConstAddress + slot("g_hfx_num").offset);
    HFX_INDEX_PUT(index, target_platform, kConstAddress + slot("g_target_platform").offset);
    HFX_INDEX_PUT(index, product, kConstAddress + slot("g_product").offset);
    HFX_INDEX_PUT(index, services_state, kConstAddress + slot("g_services_state").offset);
    HFX_INDEX_PUT(index, internal, kConstAddress + slot("g_internal").offset);
    HFX_INDEX_PUT(index, stored_checksums, stored ? kConstAddress + plan.stored : 0);
    HFX_INDEX_PUT(index, deltas, has_deltas(manifest) ? kConstAddress + plan.deltas : 0);
    return index.take();
}

std::vector<uint64_t> place_payload(const Manifest &manifest, uint64_t &size)
{
    std::vector<uint64_t> offsets;
    uint64_t at = 0;
    for (const FileEntry &file : manifest.files) {
        at = align_up(at, kPayloadAlignment);
        offsets.push_back(at);
        at += file.stored_size();
    }
    size = at;
    return offsets;
}

std::string number(uint64_t value)
{
    return std::to_string(value);
}

#define HFX_INDEX_FIELD_CHECK(field)                                                               \
    "static_assert(offsetof(image_index, " #field ") == " + number(offsetof(image_index, field)) + \
        " && sizeof(image_index::" #field ") == " + number(sizeof(image_index::field)) + ");\n"

// The index's layout as hfxgen writes it (index_bytes), checked against the
// core's header.
std::string index_layout_checks()
{
    return "static_assert(sizeof(image_index) == " + number(sizeof(image_index)) + ");\n" +
           HFX_INDEX_FIELD_CHECK(magic) + HFX_INDEX_FIELD_CHECK(layout) +
           HFX_INDEX_FIELD_CHECK(file_entry_size) + HFX_INDEX_FIELD_CHECK(coding) +
           HFX_INDEX_FIELD_CHECK(coding_level) + HFX_INDEX_FIELD_CHECK(hfxgen_version) +
           HFX_INDEX_FIELD_CHECK(files) + HFX_INDEX_FIELD_CHECK(file_count) +
           HFX_INDEX_FIELD_CHECK(target_sw_version) + HFX_INDEX_FIELD_CHECK(target_sw_version_min) +
           HFX_INDEX_FIELD_CHECK(target_sw_version_max) + HFX_INDEX_FIELD_CHECK(parent_ticket) +
           HFX_INDEX_FIELD_CHECK(service_ticket) + HFX_INDEX_FIELD_CHECK(hfx_num) +
           HFX_INDEX_FIELD_CHECK(target_platform) + HFX_INDEX_FIELD_CHECK(product) +
           HFX_INDEX_FIELD_CHECK(services_state) + HFX_INDEX_FIELD_CHECK(internal) +
           HFX_INDEX_FIELD_CHECK(stored_checksums) + HFX_INDEX_FIELD_CHECK(deltas);
}

// Each global is declared by the core as the slot's type says.
std::string global_type_checks()
{
    std::string out = "static_assert(std::is_same_v<decltype(g_files), fileDef[]>);\n";
    for (const GlobalSlot &global : kGlobalSlots)
        out += std::string("static_assert(std::is_same_v<decltype(") + global.name + "), " +
               global.type + "> && sizeof(" + global.name + ") == " + number(global.size) + ");\n";
    return out;
}

}  // namespace

ImageData image_data(const Manifest &manifest)
{
    Layout layout = layout_of(manifest);
    uint64_t chunks = 0;
    for (const FileChunks &file : layout.files)
        chunks += file.count;
    ImageData out;
    out.payload_offsets = place_payload(manifest, out.payload_size);
    TablePlan plan = plan_table(manifest, chunks);
    // C++ has no empty arrays: an empty table still has one (unused) entry.
    Bytes files(kEntrySize * std::max<size_t>(manifest.files.size(), 1));
    Bytes constants(plan.strings);
    Strings strings(plan.strings);
    TableWriter writer(files, constants, strings);
    write_globals(writer, manifest);
    write_files(writer, manifest, layout, plan, out.payload_offsets);
    if (records_stored_checksums(manifest))
        write_stored_checksums(writer, manifest, plan);
    if (has_deltas(manifest))
        write_delta_records(writer, manifest, plan);
    out.index = index_bytes(manifest, strings, plan);
    out.table = files.take();
    out.constants = constants.take() + strings.bytes();
    return out;
}

std::string anchor_source()
{
    std::string out = "// Generated by hfxgen: placeholders that the build fills after the link.\n";
    out += "#include <cstddef>\n#include <type_traits>\n\n#include \"payload/image.h\"\n"
           "#include \"payload/payload.h\"\n\n";
    out += entry_layout_checks() + index_layout_checks() + global_type_checks();
    out += "\n__asm__(\n";
    out += asm_source_line(std::string(".pushsection ") + kTableSection + ",\"aw\",@progbits");
    out += asm_source_line(".globl g_files");
    out += asm_source_line("g_files: .zero " + number(kEntrySize));
    out += asm_source_line(std::string(".section ") + HFX_INDEX_SECTION + ",\"a\",@progbits");
    out += asm_source_line(".globl g_image_index");
    out += asm_source_line("g_image_index: .zero " + number(sizeof(image_index)));
    out += asm_source_line(std::string(".section ") + kConstSection + ",\"a\",@progbits");
    for (const GlobalSlot &global : kGlobalSlots) {
        out += asm_source_line(".org " + number(global.offset));
        out += asm_source_line(std::string(".globl ") + global.name);
        out += asm_source_line(std::string(global.name) + ":");
    }
    out += asm_source_line(".org " + number(kSlotsSize));
    out += asm_source_line(std::string(".section ") + kPayloadSection + ",\"a\",@progbits");
    out += asm_source_line(".zero " + number(kPayloadAlignment));
    out += asm_source_line(".popsection");
    return out + ");\n";
}

std::string image_linker_script()
{
    // INSERT AFTER the non-allocated .comment: the default layout is done,
    // and "_end" keeps its place at the end of the program's own data.
    std::string out = "SECTIONS\n{\n";
    for (const ImageSection &section : image_sections())
        out += std::string("  ") + section.name + " " + number(section.address) + " : { KEEP(*(" +
               section.name + ")) }\n";
    // The entry check first in the code segment (src/driver/entry_check.h):
    // a file cut anywhere after its first code page is then measured before
    // it can fault.
    // The file-backed part of the writable segment ends on a page boundary,
    // so that the kernel, zeroing the rest of its last page for .bss, never
    // writes to a page a cut file lacks (it would kill the process inside
    // exec, before the entry check could speak).
    return out + "}\nINSERT AFTER .comment;\n"
                 "SECTIONS\n{\n  .hfx_entry : { KEEP(*(.hfx_entry)) }\n}\nINSERT BEFORE .init;\n"
                 "SECTIONS\n{\n  .data_end_pad : { BYTE(0); . = ALIGN(0x1000); }\n}\n"
                 "INSERT BEFORE .bss;\n";
}

std::vector<ImageSection> image_sections()
{
    return {{kTableSection, kTableAddress},
            {HFX_INDEX_SECTION, kIndexAddress},
            {kConstSection, kConstAddress},
            {kPayloadSection, kPayloadAddress}};
}

}  // namespace hfxgen
