// The stub's data region replaced by the patch's.
#include "image_splice.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "fsutil.h"
#include "payload/image.h"
#include "toolchain.h"

namespace hfxgen
{

namespace
{

// What a static installer's stub can be: a few MiB of program.
constexpr uint64_t kStubLimit = uint64_t{1} << 30;

template <class T>
T load(const std::string &bytes, uint64_t offset)
{
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <class T>
void store(std::string &bytes, uint64_t offset, const T &value)
{
    memcpy(bytes.data() + offset, &value, sizeof value);
}

uint64_t align_up(uint64_t value, uint64_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

bool fits(const std::string &bytes, uint64_t offset, uint64_t length)
{
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

void pwrite_all(int fd, const std::filesystem::path &path, const char *data, uint64_t length,
                uint64_t offset)
{
    while (length > 0) {
        ssize_t n = pwrite(fd, data, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(with_errno("cannot write \"" + path.string() + "\"", n < 0 ? errno : EIO));
        data += n;
        length -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

// The stub's headers, read with bounds.
class Stub
{
  public:
    Stub(const std::filesystem::path &path, const std::string &bytes) : path_(path), bytes_(bytes)
    {
        if (!fits(bytes, 0, sizeof(Elf64_Ehdr)))
            bad("it is too short");
        header = load<Elf64_Ehdr>(bytes, 0);
        if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64 ||
            header.e_phentsize != sizeof(Elf64_Phdr) || header.e_shentsize != sizeof(Elf64_Shdr))
            bad("it is no x86-64 ELF executable");
        if (!fits(bytes, header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)) ||
            !fits(bytes, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)) ||
            header.e_shstrndx >= header.e_shnum)
            bad("its headers lie outside the file");
        for (unsigned i = 0; i < header.e_phnum; i++)
            segments.push_back(load<Elf64_Phdr>(bytes, header.e_phoff + i * sizeof(Elf64_Phdr)));
        for (unsigned i = 0; i < header.e_shnum; i++)
            sections.push_back(load<Elf64_Shdr>(bytes, header.e_shoff + i * sizeof(Elf64_Shdr)));
    }

    [[noreturn]] void bad(const std::string &why) const
    {
        throw Error("the linked stub \"" + path_.string() +
                    "\" is not laid out as hfxgen expects: " + why);
    }

    std::string section_name(const Elf64_Shdr &section) const
    {
        const Elf64_Shdr &names = sections[header.e_shstrndx];
        uint64_t at = names.sh_offset + section.sh_name;
        if (section.sh_name >= names.sh_size || !fits(bytes_, at, 1))
            bad("a section name lies outside the file");
        uint64_t end = std::min<uint64_t>(names.sh_offset + names.sh_size, bytes_.size());
        const char *start = bytes_.data() + at;
        return std::string(start, strnlen(start, end - at));
    }

    // The load segment that begins at `address`.
    size_t segment_at(uint64_t address) const
    {
        for (size_t i = 0; i < segments.size(); i++)
            if (segments[i].p_type == PT_LOAD && segments[i].p_vaddr == address)
                return i;
        bad("no load segment begins at " + std::to_string(address));
    }

    // The section called `name`, which must lie at `address`.
    size_t section_at(const char *name, uint64_t address) const
    {
        for (size_t i = 0; i < sections.size(); i++)
            if (section_name(sections[i]) == name) {
                if (sections[i].sh_addr != address)
                    bad(std::string("section ") + name + " is not at " + std::to_string(address));
                return i;
            }
        bad(std::string("it has no section ") + name);
    }

    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> segments;
    std::vector<Elf64_Shdr> sections;

  private:
    const std::filesystem::path &path_;
    const std::string &bytes_;
};

}  // namespace

SplicedImage::SplicedImage(const std::filesystem::path &stub, uint64_t table_size,
                           uint64_t payload_size)
    : table_size_(table_size), payload_size_(payload_size)
{
    ReadResult read = read_whole_file(stub, kStubLimit);
    if (read.error != 0 || !read.problem.empty())
        throw Error(read.error != 0
                        ? with_errno("cannot read \"" + stub.string() + "\"", read.error)
                        : "\"" + stub.string() + "\" " + read.problem);
    stub_ = std::move(read.bytes);
    Stub elf(stub, stub_);

    size_t data_segment = elf.segment_at(kIndexAddress);
    size_t payload_segment = elf.segment_at(kPayloadAddress);
    size_t index = elf.section_at(HFX_INDEX_SECTION, kIndexAddress);
    size_t table = elf.section_at(kTableSection, kTableAddress);
    size_t payload = elf.section_at(kPayloadSection, kPayloadAddress);

    // Everything before the data region stays where the linker put it.
    uint64_t cut = elf.segments[data_segment].p_offset;
    if (elf.segments[payload_segment].p_offset < cut || elf.header.e_shoff < cut)
        elf.bad("the payload or the section headers come before the data region");
    for (size_t i = 0; i < elf.segments.size(); i++) {
        const Elf64_Phdr &segment = elf.segments[i];
        if (i != data_segment && i != payload_segment && segment.p_filesz != 0 &&
            segment.p_offset + segment.p_filesz > cut)
            elf.bad("segment " + std::to_string(i) + " lies after the data region");
    }

    uint64_t region = kTableAddress - kIndexAddress;
    table_offset_ = cut + region;
    uint64_t alignment = std::max<uint64_t>(elf.segments[payload_segment].p_align, 64);
    if (kPayloadAddress % alignment != 0)
        elf.bad("the payload segment's alignment is " + std::to_string(alignment));
    payload_offset_ = align_up(table_offset_ + table_size, alignment);

    // The sections that are not loaded follow the payload, in their order.
    std::vector<size_t> order;
    for (size_t i = 0; i < elf.sections.size(); i++)
        if (i != index && i != table && i != payload && elf.sections[i].sh_offset >= cut &&
            elf.sections[i].sh_type != SHT_NOBITS && elf.sections[i].sh_size != 0)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return elf.sections[a].sh_offset < elf.sections[b].sh_offset;
    });
    uint64_t at = payload_offset_ + payload_size;
    for (size_t i : order) {
        Elf64_Shdr &section = elf.sections[i];
        if (section.sh_flags & SHF_ALLOC)
            elf.bad("section " + elf.section_name(section) + " is loaded after the data region");
        if (!fits(stub_, section.sh_offset, section.sh_size))
            elf.bad("section " + elf.section_name(section) + " lies outside the file");
        uint64_t to = align_up(at, section.sh_addralign);
        moved_.push_back({section.sh_offset, to, section.sh_size});
        section.sh_offset = to;
        at = to + section.sh_size;
    }

    elf.sections[index].sh_offset = cut;
    elf.sections[index].sh_size = sizeof(image_index);
    elf.sections[table].sh_offset = table_offset_;
    elf.sections[table].sh_size = table_size;
    elf.sections[payload].sh_offset = payload_offset_;
    elf.sections[payload].sh_size = payload_size;
    Elf64_Phdr &data = elf.segments[data_segment];
    data.p_filesz = data.p_memsz = region + table_size;
    Elf64_Phdr &stored = elf.segments[payload_segment];
    stored.p_offset = payload_offset_;
    stored.p_filesz = stored.p_memsz = payload_size;
    elf.header.e_shoff = align_up(at, 8);
    size_ = elf.header.e_shoff + elf.sections.size() * sizeof(Elf64_Shdr);

    head_ = stub_.substr(0, cut);
    store(head_, 0, elf.header);
    for (size_t i = 0; i < elf.segments.size(); i++)
        store(head_, elf.header.e_phoff + i * sizeof(Elf64_Phdr), elf.segments[i]);
    headers_.resize(elf.sections.size() * sizeof(Elf64_Shdr));
    for (size_t i = 0; i < elf.sections.size(); i++)
        store(headers_, i * sizeof(Elf64_Shdr), elf.sections[i]);
    headers_offset_ = elf.header.e_shoff;
}

void SplicedImage::write(int fd, const std::filesystem::path &path, const ImageData &data) const
{
    if (data.index.size() != sizeof(image_index) || data.table.size() != table_size_ ||
        data.payload_size != payload_size_)
        throw Error("internal: the image data does not match the planned layout");
    pwrite_all(fd, path, head_.data(), head_.size(), 0);
    pwrite_all(fd, path, data.index.data(), data.index.size(), head_.size());
    pwrite_all(fd, path, data.table.data(), data.table.size(), table_offset_);
    for (const Moved &section : moved_)
        pwrite_all(fd, path, stub_.data() + section.from, section.size, section.to);
    pwrite_all(fd, path, headers_.data(), headers_.size(), headers_offset_);
}

}  // namespace hfxgen
