#include "payload/stored_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "payload/content.h"
#include "payload/delta.h"
#include "payload/stored_pages.h"

namespace
{

// The image file, through the kernel's link to it; -1 where /proc is not
// mounted (a chroot, often).  Opened once, kept for the run.
int image_file(void)
{
    static const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    return fd;
}

// Where [data, data + length) lies in the image file, when it lies whole in
// a read-only segment loaded from it; -1 otherwise.
off_t file_offset(const unsigned char *data, uint64_t length)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(data);
    for (const image_segment &segment : read_only_segments())
        if (at >= segment.from && at <= segment.to && length <= segment.to - at)
            return static_cast<off_t>(segment.file_offset + (at - segment.from));
    return -1;
}

}  // namespace

stored_copy_result copy_stored_bytes(const fileDef *file, int out)
{
    uint64_t size = 0;
    const unsigned char *stored = stored_stretch(file, &size);
    if (!stored || payload_is_compressed() || delta_of(file) || image_file() < 0)
        return STORED_NOT_HERE;
    off_t from = file_offset(stored, size);
    if (from < 0)
        return STORED_NOT_HERE;
    for (uint64_t done = 0; done < size;) {
        ssize_t n = copy_file_range(image_file(), &from, out, nullptr, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A file system or kernel without it: the caller writes instead.
        if (n < 0 && done == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return STORED_NOT_HERE;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the image ended early: it changed under the run
            return STORED_FAILED;
        }
        done += static_cast<uint64_t>(n);
    }
    return STORED_COPIED;
}
