// Finding places in a built installer to damage: sections by name and
// symbols (of an image built with --keep-symbols) by linker name.
#ifndef HFX_TESTS_E2E_ELF_PROBE_H
#define HFX_TESTS_E2E_ELF_PROBE_H

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>

namespace e2e
{

template <typename T>
T at(const std::string &image, uint64_t offset)
{
    T value;
    memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

inline Elf64_Shdr section_header(const std::string &image, unsigned index)
{
    auto header = at<Elf64_Ehdr>(image, 0);
    return at<Elf64_Shdr>(image, header.e_shoff + index * sizeof(Elf64_Shdr));
}

// The section called `name` (the image keeps its section headers).
inline Elf64_Shdr section(const std::string &image, const std::string &name)
{
    auto header = at<Elf64_Ehdr>(image, 0);
    Elf64_Shdr names = section_header(image, header.e_shstrndx);
    for (unsigned i = 0; i < header.e_shnum; i++) {
        Elf64_Shdr found = section_header(image, i);
        if (name == image.c_str() + names.sh_offset + found.sh_name)
            return found;
    }
    ADD_FAILURE() << "no section " << name;
    return {};
}

// Where the loaded byte at `address` lies in the file.
inline uint64_t address_offset(const std::string &image, uint64_t address)
{
    auto header = at<Elf64_Ehdr>(image, 0);
    for (unsigned i = 0; i < header.e_shnum; i++) {
        Elf64_Shdr found = section_header(image, i);
        if ((found.sh_flags & SHF_ALLOC) && found.sh_type != SHT_NOBITS &&
            address >= found.sh_addr && address - found.sh_addr < found.sh_size)
            return address - found.sh_addr + found.sh_offset;
    }
    ADD_FAILURE() << "no section holds address " << address;
    return 0;
}

// Where the code or data of symbol `name` lies in the file.
inline uint64_t symbol_offset(const std::string &image, const std::string &name)
{
    Elf64_Shdr symbols = section(image, ".symtab");
    Elf64_Shdr strings = section_header(image, symbols.sh_link);
    for (uint64_t at_sym = 0; at_sym < symbols.sh_size; at_sym += sizeof(Elf64_Sym)) {
        auto symbol = at<Elf64_Sym>(image, symbols.sh_offset + at_sym);
        if (name == image.c_str() + strings.sh_offset + symbol.st_name) {
            Elf64_Shdr holder = section_header(image, symbol.st_shndx);
            return symbol.st_value - holder.sh_addr + holder.sh_offset;
        }
    }
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}

}  // namespace e2e

#endif
