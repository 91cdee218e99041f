// Handing back the pages of stored payload bytes once they are read.  The
// payload lies in a read-only mapping of the image; every page read stays
// resident until handed back, so an installer that reads its whole payload
// (start-up checks, extraction) would otherwise grow with it.  Pages handed
// back are read again from the image if needed.
#ifndef HFX_PAYLOAD_STORED_PAGES_H
#define HFX_PAYLOAD_STORED_PAGES_H

#include <cstdint>
#include <vector>

#include "payload/payload.h"

// A read-only load segment of this program's image: mapped from the file
// and never written, so that a page of it handed back is read again from
// the file unchanged, and its bytes are the file's.  (The payload lies in
// one of them.)
struct image_segment {
    uintptr_t from, to;    // in memory
    uint64_t file_offset;  // where `from` lies in the image file
};

// The read-only load segments of this program's image, found once.
const std::vector<image_segment> &read_only_segments(void);

// Notes [from, to) of the image as read by this thread.  Nearby notes are
// gathered and handed back 2 MiB at a time, in whole 2 MiB blocks (the
// kernel maps a file's neighbours with it); at most that much of this
// thread's reading stays resident.
void note_read(uintptr_t from, uintptr_t to);

// note_read() of every stored byte of `file`.
void release_stored_pages(const fileDef *file);

#endif
