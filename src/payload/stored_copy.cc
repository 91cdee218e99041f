#include "payload/stored_copy.h"

#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "payload/content.h"
#include "payload/delta.h"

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
// a segment loaded from it and never written; -1 otherwise.
off_t file_offset(const unsigned char *data, uint64_t length)
{
    auto headers = reinterpret_cast<const ElfW(Phdr) *>(getauxval(AT_PHDR));
    size_t count = getauxval(AT_PHNUM);
    uintptr_t bias = 0;
    for (size_t i = 0; headers && i < count; i++)
        if (headers[i].p_type == PT_PHDR)
            bias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
    uintptr_t at = reinterpret_cast<uintptr_t>(data);
    for (size_t i = 0; headers && i < count; i++) {
        const ElfW(Phdr) &segment = headers[i];
        uintptr_t start = bias + segment.p_vaddr;
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || at < start ||
            at - start > segment.p_filesz || length > segment.p_filesz - (at - start))
            continue;
        return static_cast<off_t>(segment.p_offset + (at - start));
    }
    return -1;
}

// The stored bytes of `file` when they lie end to end, else null.
const unsigned char *stored_stretch(const fileDef *file, uint64_t *size)
{
    *size = 0;
    if (file->num_chunks == 0)
        return nullptr;
    const unsigned char *start = file->chunks[0]->data;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        if (file->chunks[i]->data != start + *size)
            return nullptr;
        *size += file->chunks[i]->size;
    }
    return start;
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
