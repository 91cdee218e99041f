// Decoding a file stored as a delta (image.h): its frames, one a segment,
// each decoded with its window of the original as prefix.  Knows nothing
// of the file table, so that hfxgen proves every delta it writes with the
// very code installers rebuild it with.
#ifndef HFX_PAYLOAD_DELTA_FRAMES_H
#define HFX_PAYLOAD_DELTA_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Takes one piece of content; 1 to go on, 0 to stop.
using delta_taker = std::function<int(const unsigned char *data, size_t length)>;

enum delta_decoding {
    DELTA_DONE = 1,        // every piece was taken
    DELTA_STOPPED = 0,     // the taker stopped
    DELTA_DAMAGED = -1,    // the frames do not decode to `content_size` bytes
    DELTA_UNREADABLE = -2  // the original could not be read whole (errno set)
};

// Decodes `stored` (`stored_size` bytes of frames end to end) into
// `content_size` bytes, reading the windows of the original from `reference`
// (`reference_size` bytes, read by offset) and handing the content over
// front to back in pieces of at most 65536 bytes.  Memory: one window and
// one segment (32 MiB), held by this thread for its next file.
delta_decoding decode_delta_frames(const unsigned char *stored, uint64_t stored_size,
                                   uint64_t content_size, int reference, uint64_t reference_size,
                                   const delta_taker &take);

// Hands back this thread's buffers (a worker about to end need not).
void release_delta_buffers(void);

#endif
