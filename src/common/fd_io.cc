/*
 * Whole-buffer writes and reads on POSIX descriptors, file-system flushes and a byte comparison of
 * two open files. write_all, write_all_counted and pwrite_all share write_fully, which loops over
 * a lambda doing one write or pwrite; read_full and read_all loop on read the same way. Every loop
 * restarts a call interrupted by a signal.
 */
#include "common/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

int write_all(int fd, const void *data, size_t length)
{
    size_t achieved;
    return write_all_counted(fd, data, length, &achieved);
}

namespace
{

// Retries short and interrupted writes: `write_some(bytes, length, done)`
// writes part of what is left, `done` bytes in.  1, or 0 with errno set.
template <class WriteSome>
int write_fully(const void *data, size_t length, size_t *achieved, WriteSome write_some)
{
    const char *next = static_cast<const char *>(data);
    *achieved = 0;
    while (length > 0) {
        ssize_t n = write_some(next, length, *achieved);
        // An interrupted call wrote nothing, so it is retried with the same arguments.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes for a nonzero length means the device took nothing; ENOSPC gives
            // the caller an errno to report.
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

}  // namespace

int write_all_counted(int fd, const void *data, size_t length, size_t *achieved)
{
    // The lambda ignores `done` because write advances the file offset itself.
    return write_fully(data, length, achieved, [fd](const char *bytes, size_t count, size_t) {
        return write(fd, bytes, count);
    });
}

int pwrite_all(int fd, const void *data, size_t length, off_t offset)
{
    size_t achieved;
    return write_fully(data, length, &achieved,
                       [fd, offset](const char *bytes, size_t count, size_t done) {
                           // Each retry writes at offset plus what already went out: a 100-byte
                           // write at 4096 that took 60 resumes at 4156 with 40 left.
                           return pwrite(fd, bytes, count, offset + static_cast<off_t>(done));
                       });
}

int flush_file_systems(const std::vector<std::string> &paths)
{
    // Thousands of files share a few directories: each directory is looked
    // at once, each file system flushed once.
    std::set<std::string> seen_dirs;
    std::set<dev_t> flushed;
    int ok = 1;
    for (const std::string &path : paths) {
        size_t slash = path.rfind('/');
        // "a/b/c" gives "a/b", "/etc" gives "/", and "file" gives ".".
        std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
        if (!seen_dirs.insert(dir).second)
            continue;
        // A directory that is gone holds nothing to make durable; one that
        // cannot be looked at may, and cannot be flushed.
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) {
            if (errno != ENOENT)
                ok = 0;
            continue;
        }
        // Another directory on a device already flushed needs no second syncfs.
        if (flushed.count(st.st_dev))
            continue;
        unique_fd fd(open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // syncfs flushes the whole file system holding the directory, so one call covers every
        // path on that device.
        if (fd.fd < 0 || syncfs(fd.fd) != 0)
            ok = 0;
        else
            flushed.insert(st.st_dev);
    }
    return ok;
}

int same_inode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

content_match compare_contents(int a, int b)
{
    // Both buffers have one size, so each round compares equal-length chunks unless a file ends
    // early.
    std::vector<char> x(65536), y(65536);
    for (;;) {
        ssize_t n = read_full(a, x.data(), x.size());
        ssize_t m = n < 0 ? -1 : read_full(b, y.data(), x.size());
        if (n < 0 || m < 0)
            return CONTENT_UNREADABLE;
        // Different counts mean one file ended first, so their lengths differ.
        if (m != n || memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)
            return CONTENT_DIFFERS;
        // Both reads gave 0 after every earlier chunk matched, so the files agree to their ends.
        if (n == 0)
            return CONTENT_SAME;
    }
}

ssize_t read_full(int fd, void *buffer, size_t length)
{
    char *next = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = read(fd, next + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file: the bytes read so far are returned, fewer than `length`.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int read_all(int fd, std::string *text, size_t limit)
{
    char buffer[65536];
    size_t taken = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        if (n == 0)
            return 1;
        taken += static_cast<size_t>(n);
        // The running total is checked before appending, so this call never adds more than `limit`
        // bytes to `*text`.
        if (taken > limit) {
            errno = EFBIG;
            return 0;
        }
        text->append(buffer, static_cast<size_t>(n));
    }
}
