/*
 * Reads a built installer executable through one open descriptor without running it. The
 * constructor opens and checks the file, then fills the list of load segments and named sections
 * from read_elf_headers, passing its own bounds-checked read_at as the reader. Virtual addresses
 * are resolved through the load segment whose file-backed bytes cover them. A segment of at most
 * kCachedSegment bytes is read whole on first use and then served from memory, through mutable
 * members, so const readers can fill the cache. Every failure is thrown as Error naming the path.
 */
#include "elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace hfxgen
{

// Builds the value from bytes[7] down to bytes[0], so bytes[0] ends up least significant: 01 00 00
// 00 00 00 00 00 gives 1.
uint64_t load_u64(const unsigned char *bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = value << 8 | bytes[i];
    return value;
}

uint32_t load_u32(const unsigned char *bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

ElfImage::ElfImage(const std::filesystem::path &path) : path_(path)
{
    // Never blocks on a FIFO, never reads a device: only a regular file.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw Error(with_errno("cannot open \"" + path.string() + "\"", errno));
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The destructor does not run when a constructor throws, so each failure path here must
        // close the descriptor itself.
        close(fd_);
        throw Error("\"" + path.string() + "\" is not a regular file");
    }
    size_ = static_cast<uint64_t>(st.st_size);
    try {
        read_headers();
    } catch (...) {
        close(fd_);
        throw;
    }
}

ElfImage::~ElfImage()
{
    if (fd_ >= 0)
        close(fd_);
}

void ElfImage::damaged(const std::string &why) const
{
    throw Error("\"" + path_.string() + "\" is not an installer image: " + why);
}

std::vector<unsigned char> ElfImage::read_at(uint64_t offset, uint64_t length) const
{
    // Checking offset first keeps size_ - offset from wrapping, and comparing length with the
    // remainder avoids overflow in offset + length.
    if (offset > size_ || length > size_ - offset)
        damaged("it ends before offset " + std::to_string(offset + length));
    std::vector<unsigned char> bytes(length);
    // pread may return fewer bytes than asked, so the loop continues from where it stopped. A read
    // interrupted by a signal is retried, and a zero return means the file ended early and is
    // reported as EIO.
    for (uint64_t done = 0; done < length;) {
        ssize_t got =
            pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw Error(
                with_errno("cannot read \"" + path_.string() + "\"", got < 0 ? errno : EIO));
        done += static_cast<uint64_t>(got);
    }
    return bytes;
}

ElfHeaders
read_elf_headers(uint64_t size,
                 const std::function<std::vector<unsigned char>(uint64_t, uint64_t)> &read_at,
                 const std::string &not_what)
{
    auto damaged = [&](const std::string &why) { return Error(not_what + why); };
    ElfHeaders elf;
    // The mark first, so that a short file of another kind is named as such.
    if (size < SELFMAG || memcmp(read_at(0, SELFMAG).data(), ELFMAG, SELFMAG) != 0)
        throw damaged("no ELF header");
    memcpy(&elf.header, read_at(0, sizeof elf.header).data(), sizeof elf.header);
    const Elf64_Ehdr &ehdr = elf.header;
    if (ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_ident[EI_DATA] != ELFDATA2LSB ||
        ehdr.e_machine != EM_X86_64 || ehdr.e_type != ET_EXEC)
        throw damaged("not a 64-bit x86-64 static executable");
    // The entry sizes must equal the structures, because the tables below are copied straight into
    // vectors of them.
    if (ehdr.e_phentsize != sizeof(Elf64_Phdr) || ehdr.e_shentsize != sizeof(Elf64_Shdr))
        throw damaged("unexpected header sizes");
    elf.segments.resize(ehdr.e_phnum);
    memcpy(elf.segments.data(), read_at(ehdr.e_phoff, ehdr.e_phnum * sizeof(Elf64_Phdr)).data(),
           ehdr.e_phnum * sizeof(Elf64_Phdr));
    elf.sections.resize(ehdr.e_shnum);
    memcpy(elf.sections.data(), read_at(ehdr.e_shoff, ehdr.e_shnum * sizeof(Elf64_Shdr)).data(),
           ehdr.e_shnum * sizeof(Elf64_Shdr));
    if (ehdr.e_shstrndx >= ehdr.e_shnum)
        throw damaged("no section names");
    const Elf64_Shdr &names = elf.sections[ehdr.e_shstrndx];
    std::vector<unsigned char> table = read_at(names.sh_offset, names.sh_size);
    // The added NUL ends a name that runs to the table's last byte. An sh_name equal to the
    // table's original size points at that NUL and gives an empty name.
    table.push_back('\0');
    for (const Elf64_Shdr &shdr : elf.sections) {
        if (shdr.sh_name >= table.size())
            throw damaged("a section name lies outside the name table");
        elf.names.emplace_back(reinterpret_cast<const char *>(table.data()) + shdr.sh_name);
    }
    return elf;
}

void ElfImage::read_headers()
{
    ElfHeaders elf = read_elf_headers(
        size_, [this](uint64_t offset, uint64_t length) { return read_at(offset, length); },
        "\"" + path_.string() + "\" is not an installer image: ");
    for (const Elf64_Phdr &phdr : elf.segments)
        if (phdr.p_type == PT_LOAD)
            segments_.push_back({phdr.p_offset, phdr.p_vaddr, phdr.p_filesz, {}, false});
    for (size_t i = 0; i < elf.sections.size(); i++) {
        const Elf64_Shdr &shdr = elf.sections[i];
        sections_.push_back({elf.names[i], {shdr.sh_offset, shdr.sh_addr, shdr.sh_size}});
    }
}

Section ElfImage::section(const std::string &name) const
{
    for (const auto &[found, section] : sections_)
        if (found == name) {
            // Bounds are checked when a section is requested rather than when it is loaded, so
            // sections that are out of range but never asked for do not stop the image from
            // opening.
            if (section.offset > size_ || section.size > size_ - section.offset)
                damaged("section " + name + " lies beyond the end of the file");
            return section;
        }
    damaged("it has no " + name + " section (built by another generator?)");
}

const ElfImage::Segment *ElfImage::segment_holding(uint64_t address, uint64_t length) const
{
    for (const Segment &segment : segments_)
        if (address >= segment.address && address - segment.address <= segment.file_size &&
            length <= segment.file_size - (address - segment.address))
            return &segment;
    return nullptr;
}

bool ElfImage::contains(uint64_t address, uint64_t length) const
{
    const Segment *segment = segment_holding(address, length);
    // The segment headers were never checked against the file size, so the segment's offset, and
    // then the span within it, are checked against the real file here.
    if (!segment || segment->offset > size_)
        return false;
    uint64_t into = address - segment->address;
    return into <= size_ - segment->offset && length <= size_ - segment->offset - into;
}

const std::vector<unsigned char> *ElfImage::cached_bytes(const Segment &segment) const
{
    if (!segment.cached) {
        // A segment that is too large, or that runs past the end of the file, is not cached; its
        // callers then fall back to read_at, which reports the overrun.
        if (segment.file_size > kCachedSegment || segment.offset > size_ ||
            segment.file_size > size_ - segment.offset)
            return nullptr;
        segment.bytes = read_at(segment.offset, segment.file_size);
        segment.cached = true;
    }
    return &segment.bytes;
}

std::vector<unsigned char> ElfImage::read_address(uint64_t address, uint64_t length) const
{
    if (const Segment *segment = segment_holding(address, length)) {
        uint64_t into = address - segment->address;
        if (const std::vector<unsigned char> *bytes = cached_bytes(*segment))
            return {bytes->begin() + static_cast<long>(into),
                    bytes->begin() + static_cast<long>(into + length)};
        return read_at(segment->offset + into, length);
    }
    damaged("address " + std::to_string(address) + " is not in the file");
}

std::string ElfImage::read_string(uint64_t address, uint64_t limit) const
{
    const Segment *segment = segment_holding(address, 1);
    const std::vector<unsigned char> *cached = segment ? cached_bytes(*segment) : nullptr;
    if (cached) {
        uint64_t into = address - segment->address;
        // The scan covers at most limit + 1 bytes, so a NUL right after limit bytes is still
        // accepted. With limit 4, "abcd" plus NUL passes, while five non-NUL bytes are reported as
        // too long.
        uint64_t span = std::min<uint64_t>(cached->size() - into, limit + 1);
        const unsigned char *start = cached->data() + into;
        const void *end = memchr(start, '\0', span);
        if (end)
            return std::string(reinterpret_cast<const char *>(start),
                               static_cast<const unsigned char *>(end) - start);
        if (span > limit)
            damaged("a string is longer than " + std::to_string(limit) + " bytes");
        // No NUL before the segment's cached bytes ran out, so the string crosses the end of the
        // segment.
        damaged("address " + std::to_string(address + span) + " is not in the file");
    }
    std::string text;
    while (text.size() < limit) {
        // A page at a time, so that a string near a segment's end still reads.
        uint64_t piece = 4096 - address % 4096;
        std::vector<unsigned char> bytes;
        try {
            bytes = read_address(address, piece);
        } catch (const Error &) {
            bytes = read_address(address, 1);
        }
        for (unsigned char byte : bytes) {
            if (byte == '\0')
                return text;
            text += static_cast<char>(byte);
        }
        address += bytes.size();
    }
    damaged("a string is longer than " + std::to_string(limit) + " bytes");
}

uint64_t ElfImage::read_u64(uint64_t address) const
{
    return load_u64(read_address(address, 8).data());
}

uint32_t ElfImage::read_u32(uint64_t address) const
{
    return load_u32(read_address(address, 4).data());
}

}  // namespace hfxgen
