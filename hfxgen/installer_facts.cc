// Reading an installer image's index, patch metadata and file table through
// its load segments, as the installer itself would see them in memory.
#include "installer_facts.h"

#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "elf_image.h"
#include "errors.h"
#include "file_entry_layout.h"
#include "payload/image.h"

namespace hfxgen
{

namespace
{

// The index is read by the installer's own declaration: hfxgen runs on the
// x86-64 hosts it builds for, and this pins that the host lays the record
// out as the image does.
static_assert(sizeof(void *) == 8 && sizeof(image_index) == 152 &&
                  offsetof(image_index, internal) == 128,
              "the index's layout is part of the image format");

// The index's size in each layout: fields are only ever added at the end
// (1: before the stored checksums, 2: before the delta records).
constexpr uint64_t kLayoutSizes[] = {0, offsetof(image_index, stored_checksums),
                                     offsetof(image_index, deltas), sizeof(image_index)};

// ZSTD_FRAMEHEADERSIZE_MAX, which zstd.h declares for static linking only.
constexpr uint64_t kFrameHeaderMax = 18;

// Reads with bounds: whatever the image's pointers say, a read outside the
// file is reported as damage to the part that holds the pointer.
class Reader
{
  public:
    explicit Reader(const ElfImage &image) : image_(image) {}

    const ElfImage &image() const { return image_; }

    [[noreturn]] void damaged(const std::string &part, const std::string &why) const
    {
        throw Error("\"" + image_.path().string() + "\" has a damaged " + part + ": " + why);
    }

    std::vector<unsigned char> bytes(uint64_t address, uint64_t length, const std::string &part,
                                     const std::string &what) const
    {
        if (!image_.contains(address, length))
            damaged(part, what + " lies outside the file");
        return image_.read_address(address, length);
    }

    uint64_t u64(uint64_t address, const std::string &part, const std::string &what) const
    {
        return load_u64(bytes(address, 8, part, what).data());
    }

    uint32_t u32(uint64_t address, const std::string &part, const std::string &what) const
    {
        return load_u32(bytes(address, 4, part, what).data());
    }

    std::string text(uint64_t address, const std::string &part, const std::string &what,
                     uint64_t limit = kLongestText) const
    {
        if (address == 0)
            damaged(part, what + " is missing");
        if (!image_.contains(address, 1))
            damaged(part, what + " lies outside the file");
        return image_.read_string(address, limit);
    }

    std::optional<std::string> optional_text(uint64_t address, const std::string &part,
                                             const std::string &what) const
    {
        if (address == 0)
            return std::nullopt;
        return text(address, part, what, kLongestEntryText);
    }

    // hfxgen writes no metadata text longer than this, and no text of a
    // file's entry (a directory, a name, a tag) longer than a path buffer.
    static constexpr uint64_t kLongestText = uint64_t{1} << 20;
    static constexpr uint64_t kLongestEntryText = 4096;

  private:
    const ElfImage &image_;
};

// One field of the index record as read from the file.
uint64_t index_field(const std::vector<unsigned char> &index, size_t offset, size_t size)
{
    return size == 8 ? load_u64(index.data() + offset) : load_u32(index.data() + offset);
}

#define HFX_INDEX_FIELD(index, field)                                                              \
    index_field(index, offsetof(image_index, field), sizeof(image_index::field))

// The index record, checked: its mark, its layout and the entry size and
// coding it announces.
std::vector<unsigned char> read_index(const Reader &reader)
{
    const ElfImage &image = reader.image();
    Section where = image.section(HFX_INDEX_SECTION);
    const std::string part = "index";
    if (where.size < offsetof(image_index, file_entry_size))
        reader.damaged(part, "its section holds only " + std::to_string(where.size) + " bytes");
    std::vector<unsigned char> index =
        image.read_at(where.offset, std::min<uint64_t>(where.size, sizeof(image_index)));
    if (memcmp(index.data(), HFX_INDEX_MAGIC, sizeof image_index::magic) != 0)
        reader.damaged(part, "it does not begin with \"" HFX_INDEX_MAGIC "\"");
    // Layout 2 added the stored frames' checksums, which inspect has no use
    // for; layout 3 the delta records.
    uint64_t layout = HFX_INDEX_FIELD(index, layout);
    if (layout < 1 || layout > HFX_INDEX_LAYOUT)
        throw Error("\"" + image.path().string() + "\" has an index of layout " +
                    std::to_string(layout) + "; hfxgen " HFXGEN_VERSION " reads layouts 1 to " +
                    std::to_string(HFX_INDEX_LAYOUT));
    uint64_t layout_size = kLayoutSizes[layout];
    if (where.size != layout_size)
        reader.damaged(part, "its section holds " + std::to_string(where.size) +
                                 " bytes where layout " + std::to_string(layout) + " has " +
                                 std::to_string(layout_size));
    uint64_t entry_size = HFX_INDEX_FIELD(index, file_entry_size);
    if (entry_size != kEntrySize)
        throw Error("\"" + image.path().string() + "\" has file table entries of " +
                    std::to_string(entry_size) +
                    " bytes; hfxgen " HFXGEN_VERSION " reads entries of " +
                    std::to_string(kEntrySize) + " bytes");
    int32_t coding = static_cast<int32_t>(HFX_INDEX_FIELD(index, coding));
    if (coding != HFX_CODING_RAW && coding != HFX_CODING_ZSTD)
        throw Error("\"" + image.path().string() + "\" stores its payload in coding " +
                    std::to_string(coding) + ", which hfxgen " HFXGEN_VERSION " does not know");
    // Older layouts end before the delta records: none, as if null.
    index.resize(sizeof(image_index), 0);
    return index;
}

// The string a `const char *const` global at `address` points to.
std::string global_text(const Reader &reader, uint64_t address, const std::string &what)
{
    return reader.text(reader.u64(address, "index", what), "index", what);
}

PatchFacts read_patch(const Reader &reader, const std::vector<unsigned char> &index)
{
    const std::string part = "index";
    PatchFacts patch;
    patch.parent_ticket =
        reader.u32(HFX_INDEX_FIELD(index, parent_ticket), part, "the parent ticket");
    patch.service_ticket =
        reader.u32(HFX_INDEX_FIELD(index, service_ticket), part, "the service ticket");
    patch.hfx = reader.u32(HFX_INDEX_FIELD(index, hfx_num), part, "the HFX number");
    patch.product = global_text(reader, HFX_INDEX_FIELD(index, product), "the product");
    patch.target_version =
        global_text(reader, HFX_INDEX_FIELD(index, target_sw_version), "the target version");
    patch.version_min =
        global_text(reader, HFX_INDEX_FIELD(index, target_sw_version_min), "the lowest version");
    patch.version_max =
        global_text(reader, HFX_INDEX_FIELD(index, target_sw_version_max), "the highest version");
    patch.platform = global_text(reader, HFX_INDEX_FIELD(index, target_platform), "the platform");
    std::vector<unsigned char> services =
        reader.bytes(HFX_INDEX_FIELD(index, services_state), 2, part, "the services state");
    patch.services_state = static_cast<int16_t>(services[0] | services[1] << 8);
    patch.internal = reader.u32(HFX_INDEX_FIELD(index, internal), part, "the internal flag") != 0;
    return patch;
}

// One member of a file table entry, as wide as the member is.
uint64_t member_value(const unsigned char *entry, EntryMember member)
{
    return member.size == 8 ? load_u64(entry + member.offset) : load_u32(entry + member.offset);
}

// The content size: the sum of the chunks of a raw image; the size in the
// frame header of a compressed one, whose chunks hold one zstd frame.  The
// sum of the chunks in *stored.
uint64_t content_size(const Reader &reader, const unsigned char *entry, Coding coding,
                      const std::string &part, uint64_t *stored)
{
    *stored = 0;
    uint64_t count = member_value(entry, entry_member("num_chunks"));
    if (count == 0)
        return 0;
    std::vector<unsigned char> list = reader.bytes(member_value(entry, entry_member("chunks")),
                                                   count * 8, part, "its chunk list");
    uint64_t total = 0;
    uint64_t first_size = 0, first_data = 0;
    for (uint64_t i = 0; i < count; i++) {
        std::string what = "its chunk " + std::to_string(i + 1);
        std::vector<unsigned char> record =
            reader.bytes(load_u64(list.data() + i * 8), 16, part, what);
        uint64_t size = load_u64(record.data());
        uint64_t data = load_u64(record.data() + 8);
        if (!reader.image().contains(data, size))
            reader.damaged(part, what + "'s bytes lie outside the file");
        if (size > UINT64_MAX - total)
            reader.damaged(part, "its chunks hold more bytes than 64 bits count");
        if (i == 0) {
            first_size = size;
            first_data = data;
        }
        total += size;
    }
    *stored = total;
    if (coding == Coding::raw)
        return total;
    std::vector<unsigned char> head =
        reader.bytes(first_data, std::min(first_size, kFrameHeaderMax), part, "its first chunk");
    unsigned long long size = ZSTD_getFrameContentSize(head.data(), head.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        reader.damaged(part, "its first chunk does not begin a zstd frame that gives its size");
    return size;
}

Role entry_role(const Reader &reader, const unsigned char *entry, const std::string &part)
{
    const std::pair<EntryMember, Role> roles[] = {
        {entry_member("is_preprocess"), Role::preprocess},
        {entry_member("is_postprocess"), Role::postprocess},
        {entry_member("is_pre_uninstall"), Role::uninstall_pre},
        {entry_member("is_post_uninstall"), Role::uninstall_post},
        {entry_member("is_install_failure"), Role::install_failure},
    };
    Role role = Role::none;
    for (const auto &[member, named] : roles) {
        if (member_value(entry, member) == 0)
            continue;
        // hfxgen gives a file one role at most.
        if (role != Role::none)
            reader.damaged(part, "it has more than one script role");
        role = named;
    }
    return role;
}

EntryFlags entry_flags(const unsigned char *entry)
{
    auto flag = [entry](EntryMember member) { return member_value(entry, member) != 0; };
    EntryFlags flags;
    flags.required = flag(entry_member("required"));
    flags.optional = flag(entry_member("optional"));
    flags.create = flag(entry_member("create"));
    flags.allow_identical = flag(entry_member("allow_identical"));
    flags.replace_symlink = flag(entry_member("replace_symlink"));
    flags.spec_install_sh = flag(entry_member("spec_install_sh"));
    flags.no_version_check = flag(entry_member("no_version_check"));
    flags.tag_in_master = flag(entry_member("tag_in_master"));
    return flags;
}

// The delta record of entry `number` (1-based), when the image has any.
std::optional<delta_record> read_delta(const Reader &reader, uint64_t records, uint64_t number,
                                       const std::string &part)
{
    if (records == 0)
        return std::nullopt;
    uint64_t at = records + (number - 1) * sizeof(delta_record);
    std::vector<unsigned char> bytes =
        reader.bytes(at, sizeof(delta_record), part, "its delta record");
    delta_record record;
    record.reference_size = load_u64(bytes.data() + offsetof(delta_record, reference_size));
    record.content_size = load_u64(bytes.data() + offsetof(delta_record, content_size));
    record.reference_checksum = load_u32(bytes.data() + offsetof(delta_record, reference_checksum));
    record.is_delta = load_u32(bytes.data() + offsetof(delta_record, is_delta));
    if (!record.is_delta)
        return std::nullopt;
    return record;
}

EntryFacts read_entry(const Reader &reader, const unsigned char *entry, uint64_t number,
                      Coding coding, uint64_t delta_records)
{
    const std::string part = "file table (entry " + std::to_string(number) + ")";
    EntryFacts facts;
    facts.dir = reader.text(member_value(entry, entry_member("dir")), part, "its directory",
                            Reader::kLongestEntryText);
    facts.name = reader.text(member_value(entry, entry_member("name")), part, "its name",
                             Reader::kLongestEntryText);
    if (std::optional<delta_record> delta = read_delta(reader, delta_records, number, part)) {
        content_size(reader, entry, Coding::raw, part, &facts.stored_size);
        facts.size = delta->content_size;
        facts.delta = DeltaSource{delta->reference_checksum, delta->reference_size};
    } else {
        facts.size = content_size(reader, entry, coding, part, &facts.stored_size);
    }
    facts.checksum = static_cast<uint32_t>(member_value(entry, entry_member("checksum")));
    uint64_t orig_count = member_value(entry, entry_member("num_orig_checksums"));
    if (orig_count > 0) {
        std::vector<unsigned char> sums =
            reader.bytes(member_value(entry, entry_member("orig_checksums")), orig_count * 4, part,
                         "its original checksums");
        for (uint64_t i = 0; i < orig_count; i++)
            facts.orig_checksums.push_back(load_u32(sums.data() + i * 4));
    }
    facts.role = entry_role(reader, entry, part);
    facts.plugin =
        reader.optional_text(member_value(entry, entry_member("plugin")), part, "its plugin");
    facts.version_tag = reader.text(member_value(entry, entry_member("version_tag")), part,
                                    "its version tag", Reader::kLongestEntryText);
    facts.java_release = reader.optional_text(member_value(entry, entry_member("java_release")),
                                              part, "its Java release");
    facts.flags = entry_flags(entry);
    return facts;
}

std::vector<EntryFacts> read_files(const Reader &reader, const std::vector<unsigned char> &index,
                                   Coding coding)
{
    uint64_t count = reader.u64(HFX_INDEX_FIELD(index, file_count), "index", "the file count");
    // Checked before any multiplication: the whole table lies in the file.
    if (count > reader.image().size() / kEntrySize)
        reader.damaged("index", "it counts " + std::to_string(count) +
                                    " files, more than the file can hold");
    std::vector<unsigned char> table =
        reader.bytes(HFX_INDEX_FIELD(index, files), count * kEntrySize, "index", "the file table");
    // Every chunk of every file has a record of its own (16 bytes) in the
    // file: lists that count more describe no image hfxgen built, and would
    // only make the reading long.
    uint64_t records_left = reader.image().size() / 16;
    std::vector<EntryFacts> files;
    files.reserve(count);
    for (uint64_t i = 0; i < count; i++) {
        const unsigned char *entry = table.data() + i * kEntrySize;
        uint64_t chunks = member_value(entry, entry_member("num_chunks"));
        if (chunks > records_left)
            reader.damaged("file table (entry " + std::to_string(i + 1) + ")",
                           "its files count more chunk records than the file can hold");
        records_left -= chunks;
        files.push_back(read_entry(reader, entry, i + 1, coding, HFX_INDEX_FIELD(index, deltas)));
    }
    return files;
}

}  // namespace

const char *role_name(Role role)
{
    switch (role) {
    case Role::preprocess:
        return "preprocess";
    case Role::postprocess:
        return "postprocess";
    case Role::uninstall_pre:
        return "pre_uninstall";
    case Role::uninstall_post:
        return "post_uninstall";
    case Role::install_failure:
        return "install_failure";
    case Role::none:
        break;
    }
    return "none";
}

const char *coding_name(Coding coding)
{
    return coding == Coding::zstd ? "zstd" : "raw";
}

InstallerFacts read_installer_facts(const std::filesystem::path &path)
{
    ElfImage image(path);
    Reader reader(image);
    std::vector<unsigned char> index = read_index(reader);
    InstallerFacts facts;
    facts.hfxgen_version =
        reader.text(HFX_INDEX_FIELD(index, hfxgen_version), "index", "the hfxgen version");
    facts.coding = HFX_INDEX_FIELD(index, coding) == HFX_CODING_ZSTD ? Coding::zstd : Coding::raw;
    facts.coding_level = static_cast<int32_t>(HFX_INDEX_FIELD(index, coding_level));
    facts.patch = read_patch(reader, index);
    facts.files = read_files(reader, index, facts.coding);
    facts.signature = signature_facts(image);
    return facts;
}

}  // namespace hfxgen
