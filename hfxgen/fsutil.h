// Small file-system helpers: whole-file reads and writes that report errors
// as hfxgen::Error, and a private temporary directory removed on scope exit.
#ifndef HFXGEN_FSUTIL_H
#define HFXGEN_FSUTIL_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/fd_io.h"

namespace hfxgen
{

// The whole content of `path`, or the errno of the failed open/read, or
// (with error 0) why the file was not read: it is not a regular file (a
// FIFO or device would block or never end) or exceeds `limit` bytes.
struct ReadResult {
    std::string bytes;
    int error = 0;
    std::string problem;  // "is not a regular file", "is larger than ..."
    mode_t mode = 0;      // of the file read, as its descriptor said
};
ReadResult read_whole_file(const std::filesystem::path &path, uint64_t limit);

// Creates or truncates `path` and writes `bytes`; throws Error on failure.
void write_whole_file(const std::filesystem::path &path, std::string_view bytes);

// Writes all `length` bytes at `offset` of `fd`, the open file `path`;
// throws Error on failure.
void pwrite_or_throw(int fd, const void *data, size_t length, uint64_t offset,
                     const std::filesystem::path &path);

// Closes `file`, which was written; a failed close is a failed write
// (Error naming `path`).
void close_or_throw(unique_fd &file, const std::filesystem::path &path);

// Opens `path` with `flags` (and mode 0644 when creating), close-on-exec,
// or throws Error naming it.
unique_fd open_or_throw(const std::filesystem::path &path, int flags);

// Writes `bytes` to a temporary sibling of `path`, then renames it over `path`.
void write_file_atomically(const std::filesystem::path &path, std::string_view bytes);

// Throws unless `path` is absent or a regular file that a rename may replace
// (never a device, FIFO, directory or symbolic link).
void check_replaceable_file(const std::filesystem::path &path);

// A new directory made with mkdtemp from `pattern` (ending in "XXXXXX").
std::filesystem::path make_temp_dir(const std::filesystem::path &pattern);

// A directory that is removed with everything in it when the object dies,
// unless release()d.
class TempDir
{
  public:
    explicit TempDir(const std::filesystem::path &pattern) : path_(make_temp_dir(pattern)) {}
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    void release() { path_.clear(); }

  private:
    std::filesystem::path path_;
};

// A new empty file made with mkstemp from `pattern` (ending in "XXXXXX"),
// written through the descriptor that made it (never reopened by name, which
// another user of the directory could swap), and removed when the object
// dies unless release()d.
class TempFile
{
  public:
    explicit TempFile(const std::filesystem::path &pattern);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::filesystem::path &path() const { return path_; }
    int fd() const { return file_.fd; }
    // Closes the written file; a failed close is a failed write.
    void close() { close_or_throw(file_, path_); }
    void release() { path_.clear(); }

  private:
    std::filesystem::path path_;
    unique_fd file_{-1};
};

}  // namespace hfxgen

#endif
