#include "common/fd_io.h"

#include <cerrno>

int write_all(int fd, const void *data, size_t length)
{
    size_t achieved;
    return write_all_counted(fd, data, length, &achieved);
}

int write_all_counted(int fd, const void *data, size_t length, size_t *achieved)
{
    const char *next = static_cast<const char *>(data);
    *achieved = 0;
    while (length > 0) {
        ssize_t n = write(fd, next, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return 0;
        }
        next += n;
        length -= static_cast<size_t>(n);
        *achieved += static_cast<size_t>(n);
    }
    return 1;
}
