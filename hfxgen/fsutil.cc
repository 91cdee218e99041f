// Whole-file I/O and temporary files for hfxgen.
#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/fd_io.h"
#include "errors.h"

namespace hfxgen
{

namespace
{

// Reads to the end, or until more than `limit` bytes are in `out`.
bool read_all(int fd, std::string &out, uint64_t limit)
{
    char buffer[65536];
    // Reading stops once more than `limit` bytes are held, so at most limit + 65536 bytes are
    // buffered. Returning true with an oversized result lets the caller report growth.
    while (out.size() <= limit) {
        ssize_t n = read_full(fd, buffer, sizeof buffer);
        if (n < 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
        // A count below the buffer size is taken as end of file.
        if (static_cast<size_t>(n) < sizeof buffer)
            return true;
    }
    return true;
}

std::vector<char> pattern_buffer(const std::filesystem::path &pattern)
{
    // mkdtemp and mkostemp rewrite the trailing XXXXXX in place, so they need a writable,
    // NUL-terminated copy of the pattern.
    const std::string &text = pattern.native();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

}  // namespace

ReadResult read_whole_file(const std::filesystem::path &path, uint64_t limit)
{
    ReadResult result;
    // Non-blocking, so that opening a FIFO returns at once and is refused.
    unique_fd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    // errno comes from whichever of open and fstat failed.
    if (file.fd < 0 || fstat(file.fd, &info) != 0) {
        result.error = errno;
        return result;
    }
    result.mode = info.st_mode;
    if (!S_ISREG(info.st_mode)) {
        result.problem = "is not a regular file";
        return result;
    }
    std::string too_large = "is larger than the limit of " + std::to_string(limit) + " bytes";
    // Checking st_size first refuses an oversized file without reading it.
    if (static_cast<uint64_t>(info.st_size) > limit)
        result.problem = too_large;
    else if (!read_all(file.fd, result.bytes, limit))
        result.error = errno;
    else if (result.bytes.size() > limit)  // it grew while being read
        result.problem = too_large;
    return result;
}

void write_whole_file(const std::filesystem::path &path, std::string_view bytes)
{
    unique_fd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.fd < 0 || !write_all(file.fd, bytes.data(), bytes.size()))
        throw Error(with_errno("cannot write " + path.string(), errno));
    // A close failure can carry a deferred write error, so it is reported as a failed write.
    close_or_throw(file, path);
}

unique_fd open_or_throw(const std::filesystem::path &path, int flags)
{
    unique_fd file(open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (file.fd < 0)
        throw Error(with_errno("cannot open \"" + path.string() + "\"", errno));
    return file;
}

void close_or_throw(unique_fd &file, const std::filesystem::path &path)
{
    int fd = file.fd;
    // The descriptor is taken out of `file` before close is attempted, so `file` no longer holds
    // it even when close fails and this throws.
    file.fd = -1;
    if (close(fd) != 0)
        throw Error(with_errno("cannot write " + path.string(), errno));
}

void pwrite_or_throw(int fd, const void *data, size_t length, uint64_t offset,
                     const std::filesystem::path &path)
{
    if (!pwrite_all(fd, data, length, static_cast<off_t>(offset)))
        throw Error(with_errno("cannot write \"" + path.string() + "\"", errno));
}

void write_file_atomically(const std::filesystem::path &path, std::string_view bytes)
{
    // Keeping the temporary file in the same directory keeps the rename on one file system, so the
    // replacement happens in one step.
    TempFile temp(path.string() + ".hfxgen-XXXXXX");
    if (!write_all(temp.fd(), bytes.data(), bytes.size()))
        throw Error(with_errno("cannot write " + temp.path().string(), errno));
    // Closing before the rename means a late write error throws while `path` still holds its old
    // content. On any throw, the TempFile destructor unlinks the temporary file.
    temp.close();
    if (std::rename(temp.path().c_str(), path.c_str()) != 0)
        throw Error(with_errno("cannot replace " + path.string(), errno));
    // After the rename, the temporary name no longer exists. Releasing stops the destructor from
    // unlinking whatever might now carry that name.
    temp.release();
}

void check_replaceable_file(const std::filesystem::path &path)
{
    struct stat info;
    // Any lstat failure, not only absence, returns without throwing. lstat does not follow links,
    // so a symbolic link counts as not regular.
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return;
    throw Error("refusing to replace \"" + path.string() +
                "\": it exists and is not a regular file");
}

std::filesystem::path make_temp_dir(const std::filesystem::path &pattern)
{
    std::vector<char> buffer = pattern_buffer(pattern);
    if (!mkdtemp(buffer.data()))
        throw Error(with_errno("cannot create a directory like " + pattern.string(), errno));
    // The result is the name mkdtemp filled in, not the pattern.
    return buffer.data();
}

TempFile::TempFile(const std::filesystem::path &pattern)
{
    std::vector<char> buffer = pattern_buffer(pattern);
    file_.fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (file_.fd < 0)
        throw Error(with_errno("cannot create a file like " + pattern.string(), errno));
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and failures to remove are
    // ignored.
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

TempFile::~TempFile()
{
    // An empty path, after release(), leaves the file in place.
    if (!path_.empty())
        unlink(path_.c_str());
}

}  // namespace hfxgen
