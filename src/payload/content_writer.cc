#include "payload/content_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/fd_io.h"
#include "console/display.h"

namespace
{

constexpr uint64_t k_write_piece = 65536;

int write_chunk(int fd, const chunk *piece, const char *path)
{
    for (uint64_t done = 0; done < piece->size;) {
        size_t length = piece->size - done < k_write_piece ? piece->size - done : k_write_piece;
        size_t achieved = 0;
        if (!write_all_counted(fd, piece->data + done, length, &achieved)) {
            display_err_fmt("Error writing file %s, written %d, data_len %d: %s\n", path,
                            static_cast<int>(achieved), static_cast<int>(piece->size),
                            strerror(errno));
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

int write_content_and_close(int fd, const fileDef *file, const char *path)
{
    if (!write_content(fd, file, path)) {
        close(fd);
        return 0;
    }
    // A file system may report a lost write only here.
    if (close(fd) != 0) {
        display_err_fmt("Error closing file %s: %s\n", path, strerror(errno));
        return 0;
    }
    return 1;
}
