// The file operations every writer shares: whole writes and reads, a descriptor that
// closes itself, and the flushes that make a phase durable.
#ifndef HFX_COMMON_FD_IO_H
#define HFX_COMMON_FD_IO_H

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// What reading a file that may be absent came to.
enum read_result {
    READ_NONE,    // there is none
    READ_DONE,    // read whole
    READ_FAILED,  // there is one, and it cannot be read (or trusted)
};

// Closes the descriptor when it goes out of scope.
struct unique_fd {
    int fd;
    explicit unique_fd(int f) : fd(f) {}
    ~unique_fd()
    {
        if (fd >= 0)
            close(fd);
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    unique_fd(unique_fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                close(fd);
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
};

// Writes all `length` bytes, retrying short and interrupted writes.  1 on
// success, 0 with errno set (ENOSPC when the device took nothing).
int write_all(int fd, const void *data, size_t length);

// write_all() at `offset`, leaving the file offset alone (threads may
// write one file side by side).
int pwrite_all(int fd, const void *data, size_t length, off_t offset);

// write_all() that also tells how many bytes went out before a failure.
int write_all_counted(int fd, const void *data, size_t length, size_t *achieved);

// Flushes to disk every file system that holds the directory of one of
// `paths` (one syncfs each; "dir/." names a directory itself), so that
// everything a phase wrote there is durable.  A directory that no longer
// exists is passed over.  1 on success, 0 when a directory cannot be looked
// at or a flush fails (no message: callers word it).
int flush_file_systems(const std::vector<std::string> &paths);

// 1 when `a` and `b` describe one file (same device and inode), else 0.
int same_inode(const struct stat &a, const struct stat &b);

// What comparing two open files came to.
enum content_match {
    CONTENT_SAME,
    CONTENT_DIFFERS,
    CONTENT_UNREADABLE,  // a read failed (errno set)
};

// Compares the rest of the open files `a` and `b` byte for byte (after a
// kill a file written over in place can have its original's size and
// checksum-free likeness: only the bytes tell).
content_match compare_contents(int a, int b);

// Reads until `length` bytes are in or the file ends, retrying short and
// interrupted reads: the bytes read (fewer only at the end), or -1 with
// errno set.
ssize_t read_full(int fd, void *buffer, size_t length);

// Appends the rest of the file to `*text`, retrying interrupted reads, at
// most `limit` bytes in all: 1, or 0 with errno set (EFBIG when the file
// holds more than `limit`).
int read_all(int fd, std::string *text, size_t limit);

#endif
