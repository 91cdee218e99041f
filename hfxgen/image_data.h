// The data region of an installer that `hfxgen build` writes itself: the
// index, the patch metadata, the file table with its chunk records, and the
// payload's place.  The build links the core once with placeholders for all
// of it (the anchor source and linker script here) and then writes the real
// bytes into the linked image (image_splice.h), so no per-patch source is
// compiled.
//
// Three load segments at fixed addresses hold it:
//   kTableAddress    .hfx_table: g_files, writable for the table's run fields
//   kIndexAddress    .hfx_index: the image_index record, exactly as long;
//   kConstAddress    .hfx_const: the globals at fixed offsets, chunk
//                    records, chunk lists, accepted original checksums,
//                    stored-frame checksums and strings; read-only
//   kPayloadAddress  .hfx_payload: each file's stored bytes, 64-byte aligned,
//                    read-only
// Code reaches the globals and g_files through 32-bit offsets: both stay
// within 2 GiB of the program, and g_files has room for kMaxFiles entries
// before the constants begin.  The payload is reached only through the
// chunk records' 64-bit pointers, so it may lie far above and be large.
#ifndef HFXGEN_IMAGE_DATA_H
#define HFXGEN_IMAGE_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "file_entry_layout.h"
#include "manifest.h"

namespace hfxgen
{

inline constexpr uint64_t kTableAddress = 0x40000000;
inline constexpr uint64_t kIndexAddress = 0x60000000;
inline constexpr uint64_t kConstAddress = kIndexAddress + 0x100;
inline constexpr uint64_t kPayloadAddress = 0x10000000000;

inline constexpr const char *kTableSection = ".hfx_table";
inline constexpr const char *kConstSection = ".hfx_const";

// The most files a table has room for (3,355,443).
inline constexpr uint64_t kMaxFiles = (kIndexAddress - kTableAddress) / kEntrySize;

// Where a payload file's stored bytes begin relative to the previous end.
inline constexpr uint64_t kPayloadAlignment = 64;

// `value` rounded up to a multiple of `alignment` (0 and 1 leave it).
constexpr uint64_t align_up(uint64_t value, uint64_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// The bytes hfxgen writes for one manifest.
struct ImageData {
    std::string table;                      // the .hfx_table section
    std::string index;                      // the .hfx_index section
    std::string constants;                  // the .hfx_const section
    std::vector<uint64_t> payload_offsets;  // each file's stored bytes, from kPayloadAddress
    uint64_t payload_size = 0;
};

// Needs the checksums measured (and the compressed forms made, when
// compressed).  Throws Error when a file needs more chunks than the table
// can count.
ImageData image_data(const Manifest &manifest);

// The C++ source linked into the stub: layout checks against the core's
// headers, and placeholders that define every symbol the core reads from
// the region at the offsets image_data() fills.
std::string anchor_source();

// The region's sections in address order, which is also their order in
// the image file; a section whose address begins a load segment begins it.
struct ImageSection {
    const char *name;
    uint64_t address;
};
std::vector<ImageSection> image_sections();

// The linker script that puts the sections at their addresses.
std::string image_linker_script();

}  // namespace hfxgen

#endif
