/*
 * Turns one table entry into a path, a size, a checksum or a file on disk. Content comes from
 * content_for_each in pieces; checksums run crc_buf over each piece and crc_finish over the total
 * length. Extraction first tries copy_stored_bytes and falls back to writing pieces, then turns a
 * damaged or missing-original result into a message and an errno for the caller.
 */
#include "payload/filedef.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/checked.h"
#include "common/fd_io.h"
#include "console/display.h"
#include "payload/content.h"
#include "payload/crc.h"
#include "payload/delta.h"
#include "payload/stored_copy.h"
#include "state/state.h"

char *fileDef_getFullName(const fileDef *file, const char *base)
{
    // The three strings plus at most two separators and the terminator: no format below adds more
    // than two characters.
    size_t size = strlen(base) + strlen(file->dir) + strlen(file->name) + 3;
    char *path = static_cast<char *>(malloc(size));
    if (!path) {
        display_err("Critical failure allocating memory. Cannot continue.\n");
        exit(255);
    }
    size_t base_length = strlen(base);
    // An empty base gives dir/name. With g_swladdin the dir is left out and the name is joined to
    // base, with no slash when base already ends in a backslash; otherwise base is written
    // directly before dir, as in "/opt" + "/bin" + "/" + name.
    if (base_length == 0)
        snprintf(path, size, "%s/%s", file->dir, file->name);
    else if (g_swladdin && base[base_length - 1] == '\\')
        snprintf(path, size, "%s%s", base, file->name);
    else if (g_swladdin)
        snprintf(path, size, "%s/%s", base, file->name);
    else
        snprintf(path, size, "%s%s/%s", base, file->dir, file->name);
    return path;
}

uint64_t fileDef_getFileSize(const fileDef *file)
{
    return content_size(file);
}

int fileDef_computeChecksum(const fileDef *file, uint32_t *out)
{
    uint32_t reg = 0;
    uint64_t total = 0;
    content_result result = content_for_each(file, [&](const unsigned char *data, size_t length) {
        reg = crc_buf(reg, data, length);
        total += length;
        return 1;
    });
    *out = crc_finish(reg, total);
    return result == CONTENT_DONE;
}

uint32_t fileDef_getChecksum(const fileDef *file)
{
    uint32_t checksum = 0;
    // The result is ignored, so damaged content gives the checksum of the part that was read.
    fileDef_computeChecksum(file, &checksum);
    return checksum;
}

namespace
{

// Writes the content to `out` piece by piece, its checksum into *written
// when asked.
content_result write_pieces(const fileDef *file, int out, uint32_t *written)
{
    uint32_t reg = 0;
    uint64_t total = 0;
    content_result result = content_for_each(file, [&](const unsigned char *data, size_t length) {
        // The checksum is computed only when the caller asked for it.
        if (written) {
            reg = crc_buf(reg, data, length);
            total += length;
        }
        if (write_all(out, data, length))
            return 1;
        display_err_fmt("Error writing chunk: %s\n", strerror(errno));
        // Returning 0 stops content_for_each at this piece.
        return 0;
    });
    if (written)
        *written = crc_finish(reg, total);
    return result;
}

// The content into `out`: copied inside the kernel where the image allows
// (payload/stored_copy.h: the bytes start-up checked, so their checksum is
// the table's), else written piece by piece.
content_result write_content(const fileDef *file, int out, uint32_t *written)
{
    switch (copy_stored_bytes(file, out)) {
    case STORED_COPIED:
        // The bytes never pass through this process, so the table's checksum is reported, which
        // the header says start-up proved the stored bytes to have.
        if (written)
            *written = file->checksum;
        return CONTENT_DONE;
    case STORED_FAILED:
        display_err_fmt("Error writing chunk: %s\n", strerror(errno));
        return CONTENT_STOPPED;
    case STORED_NOT_HERE:
        break;
    }
    return write_pieces(file, out, written);
}

}  // namespace

int fileDef_extract(const fileDef *file, const char *path, uint32_t *written)
{
    // O_TRUNC writes an existing file from zero; the mode 0666 is narrowed by the umask.
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        display_err_fmt("Cannot open file: %s\n", strerror(errno));
        return 0;
    }
    // Closes the descriptor on every early return below; on failure the partly written file is
    // left at `path`.
    unique_fd out(fd);
    content_result result = write_content(file, out.fd, written);
    // The caller names the system's reason: for damaged data it is this one.
    if (result == CONTENT_DAMAGED) {
        display_err_fmt("Error reading chunk: %s\n", "the embedded data is damaged");
        // Set after the message, so the caller sees this value and not one left by the write or
        // the decoder.
        errno = EBADMSG;
    } else if (result == CONTENT_NO_REFERENCE) {
        display_err_fmt("Error reading chunk: the original it is rebuilt from changed: %s\n",
                        delta_problem().c_str());
        errno = ENODATA;
    }
    if (result != CONTENT_DONE)
        return 0;
    // A failed close is a failed write.
    out.fd = -1;
    if (close(fd) != 0) {
        display_err_fmt("Error writing chunk: %s\n", strerror(errno));
        return 0;
    }
    return 1;
}
