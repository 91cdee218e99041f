// The stub's data region replaced by the patch's.
#include "image_splice.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/fd_io.h"
#include "elf_image.h"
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

bool fits(const std::string &bytes, uint64_t offset, uint64_t length)
{
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The stub's headers, as the image reader checks them.
class Stub
{
  public:
    Stub(const std::filesystem::path &path, const std::string &bytes)
        : not_what_("the linked stub \"" + path.string() + "\" is not laid out as hfxgen expects: ")
    {
        ElfHeaders elf = read_elf_headers(
            bytes.size(),
            [&](uint64_t offset, uint64_t length) {
                if (!fits(bytes, offset, length))
                    bad("it ends before offset " + std::to_string(offset + length));
                return std::vector<unsigned char>(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                                  bytes.begin() +
                                                      static_cast<ptrdiff_t>(offset + length));
            },
            not_what_);
        header = elf.header;
        segments = std::move(elf.segments);
        sections = std::move(elf.sections);
        names = std::move(elf.names);
    }

    [[noreturn]] void bad(const std::string &why) const { throw Error(not_what_ + why); }

    // The load segment that begins at `address`, if any.
    std::optional<size_t> segment_starting(uint64_t address) const
    {
        for (size_t i = 0; i < segments.size(); i++)
            if (segments[i].p_type == PT_LOAD && segments[i].p_vaddr == address)
                return i;
        return std::nullopt;
    }

    // The section called `name`, which must lie at `address`.
    size_t section_at(const char *name, uint64_t address) const
    {
        for (size_t i = 0; i < sections.size(); i++)
            if (names[i] == name) {
                if (sections[i].sh_addr != address)
                    bad(std::string("section ") + name + " is not at " + std::to_string(address));
                return i;
            }
        bad(std::string("it has no section ") + name);
    }

    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> segments;
    std::vector<Elf64_Shdr> sections;
    std::vector<std::string> names;

  private:
    std::string not_what_;
};

// One section of the region: where it was and where it goes.
struct RegionSection {
    size_t section;                  // index in the stub's section headers
    std::optional<size_t> segment;   // the load segment it begins, if any
    uint64_t address, size, offset;  // size and offset in the image
};

// The parts of the stub that the splice changes, in address order.
struct Region {
    std::vector<RegionSection> sections;
    uint64_t cut = 0;  // where the region begins in the file
};

// Finds the region, and checks that nothing the program needs lies after it
// in the file: everything before `cut` stays where the linker put it.
Region find_region(const Stub &elf, const std::vector<uint64_t> &sizes)
{
    Region region;
    std::vector<ImageSection> layout = image_sections();
    for (size_t i = 0; i < layout.size(); i++) {
        RegionSection part{elf.section_at(layout[i].name, layout[i].address),
                           elf.segment_starting(layout[i].address), layout[i].address, sizes[i], 0};
        if (i == 0 && !part.segment)
            elf.bad(std::string("no load segment begins at section ") + layout[i].name);
        region.sections.push_back(part);
    }
    region.cut = elf.segments[*region.sections.front().segment].p_offset;
    if (elf.header.e_shoff < region.cut)
        elf.bad("the section headers come before the data region");
    for (size_t i = 0; i < elf.segments.size(); i++) {
        const Elf64_Phdr &segment = elf.segments[i];
        bool ours = false;
        for (const RegionSection &part : region.sections)
            ours = ours || part.segment == i;
        if (ours ? segment.p_offset < region.cut
                 : segment.p_filesz != 0 && segment.p_offset + segment.p_filesz > region.cut)
            elf.bad("segment " + std::to_string(i) + " lies on the wrong side of the data region");
    }
    return region;
}

// Gives each section of the region its offset in the image, one after the
// other: a section that begins a segment at an offset congruent with its
// address, one inside a segment at its distance from the segment's start.
// Returns the end of the region.
uint64_t place_region(Stub &elf, Region &region)
{
    uint64_t at = region.cut;
    const RegionSection *first = nullptr;  // of the current segment
    for (RegionSection &part : region.sections) {
        if (part.segment) {
            uint64_t alignment = std::max<uint64_t>(elf.segments[*part.segment].p_align, 64);
            if (part.address % alignment != 0)
                elf.bad("the segment at " + std::to_string(part.address) + " is aligned to " +
                        std::to_string(alignment));
            part.offset = align_up(at, alignment);
            first = &part;
        } else {
            part.offset = first->offset + (part.address - first->address);
            if (part.offset < at)
                elf.bad("the section at " + std::to_string(part.address) + " would overlap");
        }
        at = part.offset + part.size;
        Elf64_Phdr &segment = elf.segments[*first->segment];
        segment.p_offset = first->offset;
        segment.p_filesz = segment.p_memsz = at - first->offset;
        elf.sections[part.section].sh_offset = part.offset;
        elf.sections[part.section].sh_size = part.size;
    }
    return at;
}

// Moves the sections that are not loaded (and lie after the cut) to `at`
// onwards, in their order; records what to copy; returns their end.
uint64_t move_unloaded_sections(Stub &elf, const Region &region, const std::string &bytes,
                                uint64_t at, std::vector<MovedBytes> &moved)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < elf.sections.size(); i++) {
        const Elf64_Shdr &section = elf.sections[i];
        bool ours = false;
        for (const RegionSection &part : region.sections)
            ours = ours || part.section == i;
        if (!ours && section.sh_offset >= region.cut && section.sh_type != SHT_NOBITS &&
            section.sh_size != 0)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return elf.sections[a].sh_offset < elf.sections[b].sh_offset;
    });
    for (size_t i : order) {
        Elf64_Shdr &section = elf.sections[i];
        if (section.sh_flags & SHF_ALLOC)
            elf.bad("section " + elf.names[i] + " is loaded after the data region");
        if (!fits(bytes, section.sh_offset, section.sh_size))
            elf.bad("section " + elf.names[i] + " lies outside the file");
        uint64_t to = align_up(at, section.sh_addralign);
        moved.push_back({section.sh_offset, to, section.sh_size});
        section.sh_offset = to;
        at = to + section.sh_size;
    }
    return at;
}

// The bytes of each section of the region, in image_sections() order; the
// payload's are written by the caller.
std::vector<const std::string *> region_bytes(const ImageData &data)
{
    return {&data.table, &data.index, &data.constants, nullptr};
}

std::vector<uint64_t> region_sizes(const ImageData &data)
{
    return {data.table.size(), data.index.size(), data.constants.size(), data.payload_size};
}

std::string read_stub(const std::filesystem::path &stub)
{
    ReadResult read = read_whole_file(stub, kStubLimit);
    if (read.error != 0)
        throw Error(with_errno("cannot read \"" + stub.string() + "\"", read.error));
    if (!read.problem.empty())
        throw Error("\"" + stub.string() + "\" " + read.problem);
    return std::move(read.bytes);
}

}  // namespace

SplicedImage::SplicedImage(const std::filesystem::path &stub, const ImageData &planned)
    : stub_(read_stub(stub)), sizes_(region_sizes(planned))
{
    Stub elf(stub, stub_);
    Region region = find_region(elf, sizes_);
    uint64_t end = place_region(elf, region);
    for (const RegionSection &part : region.sections)
        offsets_.push_back(part.offset);
    payload_offset_ = offsets_.back();
    end = move_unloaded_sections(elf, region, stub_, end, moved_);
    elf.header.e_shoff = align_up(end, 8);
    size_ = elf.header.e_shoff + elf.sections.size() * sizeof(Elf64_Shdr);

    head_ = stub_.substr(0, region.cut);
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
    if (region_sizes(data) != sizes_)
        throw Error("internal: the image data does not match the planned layout");
    pwrite_or_throw(fd, head_.data(), head_.size(), 0, path);
    std::vector<const std::string *> bytes = region_bytes(data);
    for (size_t i = 0; i < bytes.size(); i++)
        if (bytes[i])
            pwrite_or_throw(fd, bytes[i]->data(), bytes[i]->size(), offsets_[i], path);
    for (const MovedBytes &section : moved_)
        pwrite_or_throw(fd, stub_.data() + section.from, section.size, section.to, path);
    pwrite_or_throw(fd, headers_.data(), headers_.size(), headers_offset_, path);
}

}  // namespace hfxgen
