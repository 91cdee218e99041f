// An embedded file's content, whatever the image's coding (see image.h):
// handed over front to back in pieces of at most 65536 bytes.  A raw
// image's pieces are its chunks, read in place; a compressed image's are
// decoded into a buffer of this thread's, by a decoder whose window is at
// most 8 MiB, so that memory never grows with the payload, and content that
// does not match the table's checksum counts as damaged.  The pages of the
// stored bytes are handed back as they are used, a few MiB at a time, so
// that neither does the installer's resident size, whatever a file's size.
#ifndef HFX_PAYLOAD_CONTENT_H
#define HFX_PAYLOAD_CONTENT_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "payload/payload.h"

// Takes one piece; 1 to go on, 0 to stop (the taker reports why).
using content_taker = std::function<int(const unsigned char *data, size_t length)>;

enum content_result {
    CONTENT_DONE = 1,      // every piece was taken
    CONTENT_STOPPED = 0,   // the taker stopped
    CONTENT_DAMAGED = -1,  // the stored bytes do not decode to the content
    // A delta entry's original (payload/delta.h) is missing or not the one:
    // nothing was handed over.
    CONTENT_NO_REFERENCE = -2,
};

enum { HFX_CONTENT_PIECE_MAX = 65536 };

content_result content_for_each(const fileDef *file, const content_taker &take);

// For one thread that reads files in table order (extraction, install):
// while on, reading a compressed file keeps the next two of the table
// decoding on other threads, each into a buffer of the whole-file bound
// (8 MiB), so that decoding overlaps writing.  Off joins those threads.
void content_read_ahead(bool on);

// True when `file`'s stored bytes are whole, which for a compressed image
// or a delta entry stands for its content without decoding it: their
// checksum is the one hfxgen recorded after decoding them to content of the
// table's checksum.  False for a raw file, and for a file whose frame has
// no checksum recorded or differs from it: decode that one to learn its
// checksum (a delta entry cannot be decoded without its original: false
// then means damaged).
bool stored_bytes_proven(const fileDef *file);

// False when `file`'s compressed frame does not state a size an image can
// hold (hfxgen always writes it), or its delta record does not: such a file
// is damaged, and is never decoded.  True for a raw file.
bool frame_header_sound(const fileDef *file);

// The checksum of the file's stored bytes (its frames, for a compressed
// file or a delta entry).
uint32_t stored_bytes_checksum(const fileDef *file);

// The stored bytes of `file` when its chunks lie end to end in memory (as
// hfxgen lays out every file), their size in *size; null otherwise, and
// for a file without chunks.
const unsigned char *stored_stretch(const fileDef *file, uint64_t *size);

// The size of the file's stored bytes (for a raw image, its content's),
// from the chunk records alone: no page of the payload is touched.
uint64_t stored_size(const fileDef *file);

// The content's size in bytes (for a compressed image, from the frame
// header, 0 when that is damaged; for a delta entry, from its record).
uint64_t content_size(const fileDef *file);

// True when the image stores its files compressed.
int payload_is_compressed(void);

#endif
