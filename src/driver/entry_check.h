// The installer's first instructions: before the C library starts, and so
// before any page of the image beyond the first code page is touched, the
// file the process runs from is measured against the end of every loaded
// segment.  A file cut short (a partial download or copy) would otherwise
// die with SIGBUS at whichever page it lacks, silently and in any mode; it
// is refused instead with "The installer file is shorter than its image"
// and status 1.
//
// The entry point `hfx_entry` is made the executable's entry by the link
// (-e hfx_entry); it runs the check and hands over to the C library's
// _start with the process's first stack untouched.  Its section is placed
// first in the code segment, so that only a file cut within its first code
// page (or its headers, which the kernel itself refuses) escapes the check.
// Nothing here may use the C library, thread-local storage or the stack
// protector: none of them is set up yet.
#ifndef HFX_DRIVER_ENTRY_CHECK_H
#define HFX_DRIVER_ENTRY_CHECK_H

#include <cstdint>

// The section the linker places first in the code segment.
#define HFX_ENTRY_SECTION ".hfx_entry"

// The number of bytes the image `phdrs` (`count` program headers) needs:
// the end of its furthest loaded segment in the file.
uint64_t loaded_image_end(const void *phdrs, uint64_t count);

extern "C" void hfx_entry(void);

#endif
