// hfxgen's reading of an installer image it did not build (inspect and
// verify): any table, index, pointers and slot end in a description or in a
// refusal, never in a crash and never in reading for ever.  The input is an
// image's data region as `hfxgen build` lays it out: two lengths (4 bytes
// each, little-endian), the file table segment, the index-and-constants
// segment, then the payload segment; the harness puts them into an ELF
// file at the addresses installers use, with a signature slot.
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "installer_facts.h"
#include "payload/image.h"
#include "signing.h"
#include "support.h"

namespace
{

constexpr uint64_t kTable = 0x40000000, kConst = 0x60000000, kPayload = uint64_t{1} << 40;

uint32_t length_at(const uint8_t *data)
{
    return static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
           static_cast<uint32_t>(data[3]) << 24;
}

struct Part {
    const char *name;
    uint64_t address;
    std::string bytes;
};

// An executable of the parts, each in a load segment of its own, their
// sections named as hfxgen names them, and an empty signature slot.
std::string elf_of(const std::vector<Part> &parts)
{
    std::string file(0x1000, '\0');
    std::vector<Elf64_Phdr> segments;
    std::vector<Elf64_Shdr> sections(1);
    std::string names(1, '\0');
    auto section = [&](const char *name, uint64_t offset, uint64_t address, uint64_t size) {
        Elf64_Shdr s = {};
        s.sh_name = static_cast<uint32_t>(names.size());
        names += std::string(name) + '\0';
        s.sh_type = SHT_PROGBITS;
        s.sh_flags = address ? SHF_ALLOC : 0;
        s.sh_addr = address;
        s.sh_offset = offset;
        s.sh_size = size;
        sections.push_back(s);
    };
    for (const Part &part : parts) {
        uint64_t offset = file.size();
        Elf64_Phdr p = {};
        p.p_type = PT_LOAD;
        p.p_flags = PF_R;
        p.p_offset = offset;
        p.p_vaddr = p.p_paddr = part.address;
        p.p_filesz = p.p_memsz = part.bytes.size();
        p.p_align = 0x1000;
        segments.push_back(p);
        // The index section is the index record alone: the rest of its
        // segment holds the constants.
        bool index = strcmp(part.name, HFX_INDEX_SECTION) == 0;
        section(part.name, offset, part.address,
                index ? std::min<uint64_t>(part.bytes.size(), sizeof(image_index))
                      : part.bytes.size());
        file += part.bytes;
        file.resize((file.size() + 0xfff) & ~uint64_t{0xfff}, '\0');
    }
    section(HFX_SIGNATURE_SECTION, file.size(), 0, sizeof(signature_slot));
    file += std::string(sizeof(signature_slot), '\0');
    section(".shstrtab", file.size(), 0, 0);
    sections.back().sh_size = names.size();
    file += names;
    uint64_t section_offset = file.size();
    file.append(reinterpret_cast<const char *>(sections.data()),
                sections.size() * sizeof(Elf64_Shdr));
    Elf64_Ehdr header = {};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_shoff = section_offset;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<uint16_t>(segments.size());
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = static_cast<uint16_t>(sections.size());
    header.e_shstrndx = static_cast<uint16_t>(sections.size() - 1);
    memcpy(file.data(), &header, sizeof header);
    memcpy(file.data() + sizeof header, segments.data(), segments.size() * sizeof(Elf64_Phdr));
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    size_t table = length_at(data), index = length_at(data + 4);
    if (table > size - 8 || index > size - 8 - table)
        return 0;
    const char *at = reinterpret_cast<const char *>(data) + 8;
    std::vector<Part> parts = {
        {".hfx_table", kTable, std::string(at, table)},
        {HFX_INDEX_SECTION, kConst, std::string(at + table, index)},
        {".hfx_payload", kPayload, std::string(at + table + index, size - 8 - table - index)},
    };
    std::string image = elf_of(parts);
    std::string path = fuzz_temp_dir("image_reader") + "/image";
    fuzz_write_file(path, image.data(), image.size());
    try {
        hfxgen::read_installer_facts(path);
    } catch (const hfxgen::Error &) {
    }
    try {
        hfxgen::verify_image(path, {});
    } catch (const hfxgen::Error &) {
    }
    return 0;
}
