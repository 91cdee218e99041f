// Rebuilding a file from a delta and its original: whatever the stored
// bytes, the decoder hands over no more than the content's size, and all of
// it only when it says the delta decoded.  The input is the content's size
// (two bytes, in KiB plus one byte), the original's length (two bytes), the
// original, and the stored frames.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "payload/delta_frames.h"

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    uint64_t content_size = (uint64_t{data[0]} << 10) + data[1];
    size_t original = (size_t{data[2]} << 8 | data[3]) % (size - 3);
    const uint8_t *stored = data + 4 + original;
    size_t stored_size = size - 4 - original;
    int fd = memfd_create("original", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    if (original > 0 && write(fd, data + 4, original) != static_cast<ssize_t>(original))
        abort();
    uint64_t produced = 0;
    delta_decoding result = decode_delta_frames(stored, stored_size, content_size, fd, original,
                                                [&](const unsigned char *, size_t length) {
                                                    produced += length;
                                                    return 1;
                                                });
    close(fd);
    check(produced <= content_size, "more content than the record says");
    if (result == DELTA_DONE)
        check(produced == content_size, "a delta said whole that was not");
    return 0;
}
