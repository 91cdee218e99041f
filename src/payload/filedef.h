// Operations on one embedded file of the table (see payload.h).
#ifndef HFX_PAYLOAD_FILEDEF_H
#define HFX_PAYLOAD_FILEDEF_H

#include <cstdint>

#include "payload/payload.h"

// The path of `file` under the root `base` (never null); newly allocated,
// caller frees.  Ends the process with status 255 when memory runs out.
char *fileDef_getFullName(const fileDef *file, const char *base);

// The file's size in bytes: the sum of its chunks.
uint64_t fileDef_getFileSize(const fileDef *file);

// The POSIX cksum checksum of the embedded content, computed in memory.
uint32_t fileDef_getChecksum(const fileDef *file);

// The same checksum into `out`; 1 when the content was read whole, 0 when
// the stored bytes are damaged (`out` then holds the checksum of what could
// be read, which start-up reports).
int fileDef_computeChecksum(const fileDef *file, uint32_t *out);

// Writes the embedded content to `path` (created or truncated).  1 on
// success, 0 after printing why.  With `written` given, it receives the
// POSIX cksum checksum of the bytes written: taken as they were written, or
// for bytes the kernel copied from the image (payload/stored_copy.h), the
// table's checksum that start-up proved them to have.
int fileDef_extract(const fileDef *file, const char *path, uint32_t *written = nullptr);

#endif
