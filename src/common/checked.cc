/*
 * Bounded copy, format and append into fixed buffers that tell whether the whole text fit, and
 * allocators that end the process rather than return null.
 */
#include "common/checked.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/report.h"

int format_fits(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    // vsnprintf gives the length the whole text needs, so it fit only when that length is below
    // size, leaving room for the terminator; a negative result counts as not fitting.
    return n >= 0 && static_cast<size_t>(n) < size;
}

int copy_fits(char *buf, size_t size, const char *src)
{
    return format_fits(buf, size, "%s", src);
}

int append_fits(char *buf, size_t size, const char *src)
{
    size_t used = strnlen(buf, size);
    if (used >= size)
        return 0;
    return copy_fits(buf + used, size - used, src);
}

[[noreturn]] static void allocation_failed(void)
{
    report_error("Critical failure allocating memory. Cannot continue.\n");
    exit(255);
}

char *xstrdup(const char *s)
{
    char *copy = strdup(s);
    if (!copy)
        allocation_failed();
    return copy;
}

void *xcalloc(size_t count, size_t size)
{
    // Zero counts become 1, so calloc is never asked for an empty block.
    void *block = calloc(count ? count : 1, size ? size : 1);
    if (!block)
        allocation_failed();
    return block;
}
