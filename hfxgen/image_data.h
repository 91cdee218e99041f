// The data region of an installer that `hfxgen build` writes itself: the
// index, the patch metadata, the file table with its chunk records, and the
// payload's place.  The build links the core once with placeholders for all
// of it (the anchor source and linker script here) and then writes the real
// bytes into the linked image (image_splice.h), so no per-patch source is
// compiled.
//
// Two load segments at fixed addresses hold it:
//   kIndexAddress    .hfx_index: the image_index record, exactly as long
//   kTableAddress    .hfx_table: the globals at fixed offsets (kGlobalSlots),
//                    g_files, chunk records, chunk lists, accepted original
//                    checksums, stored-frame checksums, strings; writable,
//                    as the table's run fields are
//   kPayloadAddress  .hfx_payload: each file's stored bytes, 64-byte aligned
// Code reaches the globals and g_files through 32-bit offsets: the table
// stays within 2 GiB of the program.  The payload is reached only through
// the chunk records' 64-bit pointers, so it may lie far above and be large.
#ifndef HFXGEN_IMAGE_DATA_H
#define HFXGEN_IMAGE_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"

namespace hfxgen
{

inline constexpr uint64_t kIndexAddress = 0x40000000;
inline constexpr uint64_t kTableAddress = kIndexAddress + 0x100;
inline constexpr uint64_t kPayloadAddress = 0x10000000000;

inline constexpr const char *kTableSection = ".hfx_table";

// Where a payload file's stored bytes begin relative to the previous end.
inline constexpr uint64_t kPayloadAlignment = 64;

// The bytes hfxgen writes for one manifest.
struct ImageData {
    std::string index;                      // the .hfx_index section
    std::string table;                      // the .hfx_table section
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

// The linker script that puts the three sections at their addresses.
std::string image_linker_script();

}  // namespace hfxgen

#endif
