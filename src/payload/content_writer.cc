#include "payload/content_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/fd_io.h"
#include "console/display.h"
#include "payload/content.h"
#include "payload/delta.h"

namespace
{

// Writes the content, with the bytes written in *written.
int write_counted(int fd, const fileDef *file, const char *path, uint64_t *written)
{
    content_result result = content_for_each(file, [&](const unsigned char *data, size_t length) {
        size_t achieved = 0;
        if (write_all_counted(fd, data, length, &achieved)) {
            *written += length;
            return 1;
        }
        display_err_fmt("Error writing file %s, written %d, data_len %d: %s\n", path,
                        static_cast<int>(achieved), static_cast<int>(length), strerror(errno));
        return 0;
    });
    // Start-up decoded every file once, so this needs the image changed
    // under the running installer.
    if (result == CONTENT_DAMAGED)
        display_err_fmt("Error writing file %s: %s\n", path, "the embedded data is damaged");
    // The pre-install checks saw the original: it changed since.
    if (result == CONTENT_NO_REFERENCE)
        display_err_fmt("Error writing file %s: the saved original it is rebuilt from: %s\n", path,
                        delta_problem().c_str());
    return result == CONTENT_DONE;
}

}  // namespace

int write_content_and_close(int fd, const fileDef *file, const char *path, off_t old_size)
{
    uint64_t written = 0;
    if (!write_counted(fd, file, path, &written)) {
        close(fd);
        return 0;
    }
    if (static_cast<uint64_t>(old_size) > written && ftruncate(fd, static_cast<off_t>(written))) {
        display_err_fmt("Error writing file %s: %s\n", path, strerror(errno));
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
