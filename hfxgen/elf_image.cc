#include "elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace hfxgen
{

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
    if (offset > size_ || length > size_ - offset)
        damaged("it ends before offset " + std::to_string(offset + length));
    std::vector<unsigned char> bytes(length);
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

void ElfImage::read_headers()
{
    // The mark first, so that a short file of another kind is named as such.
    if (size_ < SELFMAG || memcmp(read_at(0, SELFMAG).data(), ELFMAG, SELFMAG) != 0)
        damaged("no ELF header");
    std::vector<unsigned char> head = read_at(0, sizeof(Elf64_Ehdr));
    Elf64_Ehdr ehdr;
    memcpy(&ehdr, head.data(), sizeof ehdr);
    if (ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_ident[EI_DATA] != ELFDATA2LSB ||
        ehdr.e_machine != EM_X86_64 || ehdr.e_type != ET_EXEC)
        damaged("not a 64-bit x86-64 static executable");
    if (ehdr.e_phentsize != sizeof(Elf64_Phdr) || ehdr.e_shentsize != sizeof(Elf64_Shdr))
        damaged("unexpected header sizes");
    std::vector<unsigned char> phdrs =
        read_at(ehdr.e_phoff, uint64_t{ehdr.e_phnum} * sizeof(Elf64_Phdr));
    for (unsigned i = 0; i < ehdr.e_phnum; i++) {
        Elf64_Phdr phdr;
        memcpy(&phdr, phdrs.data() + i * sizeof phdr, sizeof phdr);
        if (phdr.p_type == PT_LOAD)
            segments_.push_back({phdr.p_offset, phdr.p_vaddr, phdr.p_filesz});
    }
    std::vector<unsigned char> shdrs =
        read_at(ehdr.e_shoff, uint64_t{ehdr.e_shnum} * sizeof(Elf64_Shdr));
    if (ehdr.e_shstrndx >= ehdr.e_shnum)
        damaged("no section names");
    Elf64_Shdr names;
    memcpy(&names, shdrs.data() + ehdr.e_shstrndx * sizeof names, sizeof names);
    std::vector<unsigned char> table = read_at(names.sh_offset, names.sh_size);
    table.push_back('\0');
    for (unsigned i = 0; i < ehdr.e_shnum; i++) {
        Elf64_Shdr shdr;
        memcpy(&shdr, shdrs.data() + i * sizeof shdr, sizeof shdr);
        if (shdr.sh_name >= table.size())
            damaged("a section name lies outside the name table");
        std::string name(reinterpret_cast<const char *>(table.data()) + shdr.sh_name);
        sections_.push_back({name, {shdr.sh_offset, shdr.sh_addr, shdr.sh_size}});
    }
}

Section ElfImage::section(const std::string &name) const
{
    for (const auto &[found, section] : sections_)
        if (found == name) {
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
    if (!segment || segment->offset > size_)
        return false;
    uint64_t into = address - segment->address;
    return into <= size_ - segment->offset && length <= size_ - segment->offset - into;
}

std::vector<unsigned char> ElfImage::read_address(uint64_t address, uint64_t length) const
{
    if (const Segment *segment = segment_holding(address, length))
        return read_at(segment->offset + (address - segment->address), length);
    damaged("address " + std::to_string(address) + " is not in the file");
}

std::string ElfImage::read_string(uint64_t address, uint64_t limit) const
{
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
