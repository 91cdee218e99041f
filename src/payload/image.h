// What an installer image tells about itself besides the file table: how
// its chunks hold each file's content, which hfxgen built it, and the slot a
// signature is written into after the link.
//
// hfxgen reads both records back from a built image (inspect, sign, verify)
// through their named sections, so their layout is part of the image
// format: x86-64, little-endian, fields only ever added at the end, and
// `layout` counts such changes.  Both records are plain data with no
// relocations (the installer is a static executable at a fixed address), so
// the bytes in the file are the bytes in memory.
#ifndef HFX_PAYLOAD_IMAGE_H
#define HFX_PAYLOAD_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "payload/payload.h"

// How a file's chunks hold its content (one coding for the whole image).
enum payload_coding : int32_t {
    HFX_CODING_RAW = 0,   // the content itself
    HFX_CODING_ZSTD = 1,  // one zstd frame of the content, its size in the frame header; an
                          // empty file has no chunks
};

// The largest zstd window an installer accepts (8 MiB, what levels up to 19
// use): it bounds the memory that decoding takes, whatever the payload.
enum { HFX_ZSTD_WINDOW_LOG_MAX = 23 };

// A file stored as a delta: its content cut into segments of
// HFX_DELTA_SEGMENT bytes, each one zstd frame (its size in the header) made
// with a window of the original as its prefix, the frames end to end.  The
// window of segment k starting at content offset a is the original's bytes
// [a - SEGMENT, a + 2 * SEGMENT), clipped to the original: edits move code
// by far less than a segment, and both sides then need at most 32 MiB
// (window, segment) whatever the file's size.
struct delta_record {
    uint64_t reference_size;      // bytes of the original
    uint64_t content_size;        // bytes of the content the frames make
    uint32_t reference_checksum;  // POSIX cksum of the original
    uint32_t is_delta;            // 0: stored as the image's coding says
};
static_assert(sizeof(delta_record) == 24, "the record's layout is part of the image format");

inline constexpr uint64_t HFX_DELTA_SEGMENT = uint64_t{8} << 20;
// The window a delta frame may use: its prefix and its segment.
enum { HFX_DELTA_WINDOW_LOG = 25 };

struct delta_window {
    uint64_t from, to;  // [from, to) of the original
};

// The part of an original of `reference_size` bytes that segment `index`
// is made against.
constexpr delta_window delta_window_of(uint64_t index, uint64_t reference_size)
{
    uint64_t at = index * HFX_DELTA_SEGMENT;
    uint64_t from = at > HFX_DELTA_SEGMENT ? at - HFX_DELTA_SEGMENT : 0;
    uint64_t to = at + 2 * HFX_DELTA_SEGMENT;
    from = from < reference_size ? from : reference_size;
    to = to < reference_size ? to : reference_size;
    return {from, to};
}

// The most payload an image holds (hfxgen refuses more): no file's content
// can be larger, so a frame that claims more is damaged before it is decoded.
inline constexpr uint64_t k_payload_size_max = uint64_t{16} << 30;

#define HFX_INDEX_SECTION ".hfx_index"
#define HFX_SIGNATURE_SECTION ".hfx_signature"

// Written by hfxgen into every image (metadata.cc, or the image `hfxgen build`
// writes itself); the installer reads its
// coding from here.  Pointers are addresses in the image.
struct image_index {
    char magic[16];                            // "hfxinstaller-idx", no terminator
    uint32_t layout;                           // HFX_INDEX_LAYOUT
    uint32_t file_entry_size;                  // sizeof(fileDef)
    int32_t coding;                            // payload_coding
    int32_t coding_level;                      // the zstd level; 0 when raw
    const char *hfxgen_version;                // the version of hfxgen that built the image
    fileDef *files;                            // g_files
    const uint64_t *file_count;                // &g_nFiles
    const char *const *target_sw_version;      // &g_target_sw_version, and so on
    const char *const *target_sw_version_min;  //
    const char *const *target_sw_version_max;  //
    const uint32_t *parent_ticket;             //
    const uint32_t *service_ticket;            //
    const uint32_t *hfx_num;                   //
    const char *const *target_platform;        //
    const char *const *product;                //
    const int16_t *services_state;             //
    const int32_t *internal;                   //
    // Layout 2: for a compressed image, the cksum of each file's stored
    // frame in table order, where hfxgen decoded that frame to content
    // whose checksum the table holds (0 where it did not: a file with a
    // checksum set by hand); null for a raw image.
    const uint32_t *stored_checksums;
    // Layout 3: for each file in table order, whether its stored bytes are
    // a delta against the original it replaces (delta_record); null when
    // no file's are.  An image with deltas always records stored_checksums
    // (0 for a raw file of a raw image): a delta cannot be decoded without
    // its original, so start-up knows it by them alone.
    const struct delta_record *deltas;
};

extern const image_index g_image_index;

#define HFX_INDEX_MAGIC "hfxinstaller-idx"
enum { HFX_INDEX_LAYOUT = 3 };

// Part of the fixed installer sources: empty in a built image until
// `hfxgen sign` (or `hfxgen build --sign`) fills it in place.  The signature
// covers the whole image file with only `signature` taken as zeros.
struct signature_slot {
    char magic[16];                // "hfxinstaller-sig", no terminator
    uint32_t layout;               // HFX_SIGNATURE_LAYOUT
    uint32_t is_signed;            // 0 until signed
    uint64_t image_size;           // size of the signed image file in bytes
    uint64_t slot_offset;          // where this slot lies in the image file
    unsigned char public_key[32];  // Ed25519 key of the signer
    unsigned char signature[64];   // Ed25519 signature of the image digest
};

extern const signature_slot g_signature_slot;

// The slot as the image holds it (never what the compiler assumed).
signature_slot read_signature_slot(void);

#define HFX_SIGNATURE_MAGIC "hfxinstaller-sig"
// 2: the digest's leaves are SHA-256 (1: BLAKE2b-256, by earlier hfxgen
// versions; such an image verifies itself with its own code, but this
// version can neither sign nor check it).
enum { HFX_SIGNATURE_LAYOUT = 2 };

// Where the signature lies inside the slot: the bytes taken as zeros when
// the digest is computed.
constexpr size_t k_signature_field_offset = offsetof(signature_slot, signature);
constexpr size_t k_signature_field_size = sizeof(signature_slot::signature);

static_assert(sizeof(signature_slot) == 136, "the slot's layout is part of the image format");

#endif
