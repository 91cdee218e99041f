// Bounded string helpers.  Every fixed buffer in the installer is filled
// through these: a copy or format either fits whole or is reported, never cut
// silently into another valid text (unless the caller asks for a cut).
//
// The raw unbounded C functions are banned below so that they cannot creep in.
#ifndef HFX_COMMON_CHECKED_H
#define HFX_COMMON_CHECKED_H

#include <cstddef>
// The headers that declare the banned functions come first, so that the
// macros at the end only ever hit our own code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Formats into `buf` of `size` bytes.  Returns 1 when the whole text fit,
// 0 when it was cut (the buffer then holds the terminated prefix).
int format_fits(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Copies `src` into `buf` of `size` bytes.  Returns 1 when it fit whole, 0 when
// it was cut (the buffer then holds the terminated prefix).
int copy_fits(char *buf, size_t size, const char *src);

// Appends `src` to the terminated text in `buf` of `size` bytes.  Returns 1
// when it fit whole, 0 when it was cut.
int append_fits(char *buf, size_t size, const char *src);

// Newly allocated copy of `s`; ends the process with status 255 after the
// allocation-failure message when memory runs out.  Never returns null.
char *xstrdup(const char *s);

// Newly allocated, zeroed block with the same failure rule as xstrdup.
void *xcalloc(size_t count, size_t size);

#include "common/banned.h"

#endif
