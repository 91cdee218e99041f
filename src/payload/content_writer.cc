#include "payload/content_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "console/display.h"

namespace
{

constexpr uint64_t k_write_piece = 65536;

// Writes one piece whole.  0 with errno set and `achieved` holding what was
// written when the device refused the rest.
int write_piece(int fd, const unsigned char *data, size_t length, size_t *achieved)
{
    *achieved = 0;
    while (*achieved < length) {
        ssize_t n = write(fd, data + *achieved, length - *achieved);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return 0;
        }
        *achieved += static_cast<size_t>(n);
    }
    return 1;
}

int write_chunk(int fd, const chunk *piece, const char *path)
{
    for (uint64_t done = 0; done < piece->size;) {
        size_t length = piece->size - done < k_write_piece ? piece->size - done : k_write_piece;
        size_t achieved = 0;
        if (!write_piece(fd, piece->data + done, length, &achieved)) {
            display_fmt(0, 1, "Error writing file %s, written %d, data_len %d: %s\n", path,
                        static_cast<int>(achieved), static_cast<int>(piece->size), strerror(errno));
            return 0;
        }
        done += length;
    }
    return 1;
}

}  // namespace

int write_content(int fd, const fileDef *file, const char *path)
{
    for (uint32_t i = 0; i < file->num_chunks; i++)
        if (!write_chunk(fd, file->chunks[i], path))
            return 0;
    return 1;
}
