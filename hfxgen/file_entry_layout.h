// fileDef as the installer declares it (x86-64): every member, its offset
// and its size (4: 32-bit integer, 8: pointer).  hfxgen writes the file
// table by it (file_table.cc) and reads built images back by it (inspect);
// every generated metadata.cc checks it against payload/payload.h with
// static_asserts, so the two sides cannot drift apart unnoticed.
#ifndef HFXGEN_FILE_ENTRY_LAYOUT_H
#define HFXGEN_FILE_ENTRY_LAYOUT_H

#include <string_view>

namespace hfxgen
{

struct EntryMember {
    const char *name;
    unsigned offset;
    unsigned size;
};

inline constexpr EntryMember kEntryMembers[] = {
    {"checksum", 0, 4},
    {"num_orig_checksums", 4, 4},
    {"orig_checksums", 8, 8},
    {"dir", 16, 8},
    {"base", 24, 8},
    {"name", 32, 8},
    {"num_chunks", 40, 4},
    {"chunks", 48, 8},
    {"version_tag", 56, 8},
    {"tag_in_master", 64, 4},
    {"java_release", 72, 8},
    {"required", 80, 4},
    {"plugin", 88, 8},
    {"optional", 96, 4},
    {"create", 100, 4},
    {"skip", 104, 4},
    {"was_missing", 108, 4},
    {"allow_identical", 112, 4},
    {"replace_symlink", 116, 4},
    {"spec_install_sh", 120, 4},
    {"no_version_check", 124, 4},
    {"is_preprocess", 128, 4},
    {"is_postprocess", 132, 4},
    {"is_pre_uninstall", 136, 4},
    {"is_post_uninstall", 140, 4},
    {"is_install_failure", 144, 4},
    {"written", 148, 4},
    {"created", 152, 4},
};
inline constexpr unsigned kEntrySize = 160;

// The member called `name`; a name that is no member does not compile.
consteval EntryMember entry_member(std::string_view name)
{
    for (const EntryMember &member : kEntryMembers)
        if (name == member.name)
            return member;
    throw "fileDef has no such member";
}

}  // namespace hfxgen

#endif
