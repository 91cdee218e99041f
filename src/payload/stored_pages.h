// Handing back the pages of stored payload bytes once they are read.  The
// payload lies in a read-only mapping of the image; every page read stays
// resident until handed back, so an installer that reads its whole payload
// (start-up checks, extraction) would otherwise grow with it.  Pages handed
// back are read again from the image if needed.
#ifndef HFX_PAYLOAD_STORED_PAGES_H
#define HFX_PAYLOAD_STORED_PAGES_H

#include <cstdint>

#include "payload/payload.h"

// Notes [from, to) of the image as read by this thread.  Nearby notes are
// gathered and handed back 2 MiB at a time, in whole 2 MiB blocks (the
// kernel maps a file's neighbours with it); at most that much of this
// thread's reading stays resident.
void note_read(uintptr_t from, uintptr_t to);

// note_read() of every stored byte of `file`.
void release_stored_pages(const fileDef *file);

#endif
