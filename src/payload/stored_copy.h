// Copying a raw file's stored bytes from the image file straight into an
// output file, inside the kernel (copy_file_range), as cp does: no page of
// the payload passes through the installer.  The bytes are those start-up
// checked against the table's checksum: a running executable cannot be
// written, and the image is reached only through the kernel's own link to
// it (/proc/self/exe), never by a path that may name another file by now.
#ifndef HFX_PAYLOAD_STORED_COPY_H
#define HFX_PAYLOAD_STORED_COPY_H

#include "payload/payload.h"

enum stored_copy_result {
    STORED_COPIED = 1,    // the whole content is in the output
    STORED_NOT_HERE = 0,  // no copy is possible (nothing was written): write instead
    STORED_FAILED = -1,   // a copy failed part-way (errno set)
};

// Appends the content of `file`, when it is stored raw in one read-only
// stretch of the image, to `out` at its current offset.
stored_copy_result copy_stored_bytes(const fileDef *file, int out);

#endif
