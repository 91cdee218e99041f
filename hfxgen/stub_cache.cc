/*
 * Computes a cache key for a linked stub and copies stubs into and out of a per-user cache
 * directory. The constructor resolves the directory once through trusted_dir and hashes into key_
 * the version, the stub link command, the anchor and script text, the image headers' bytes, and
 * the size, time and inode of the core library, the compiler and the system archives it would
 * link. fetch and keep both work from dir_ and key_, and do nothing when no directory qualified.
 * keep writes a per-process temporary, renames it into place and prunes to the kKept newest stubs;
 * fetch touches the stub it serves so that pruning spares it.
 */
#include "stub_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/fd_io.h"
#include "payload/sha256.h"
#include "process.h"

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

// prune looks only at names with kSuffix, so a ".new-PID" temporary is neither counted nor
// removed.
constexpr size_t kKept = 8;
constexpr const char *kSuffix = ".stub";

std::optional<fs::path> configured_dir()
{
    // A set HFXGEN_CACHE_DIR always wins, even when relative; when it is empty or "off" the result
    // is no cache, with no fallback to XDG_CACHE_HOME or HOME.
    if (const char *dir = getenv("HFXGEN_CACHE_DIR"))
        return std::string(dir) == "off" || !*dir ? std::nullopt : std::optional<fs::path>(dir);
    // XDG_CACHE_HOME and HOME count only when absolute; otherwise no cache is used.
    if (const char *xdg = getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "hfxgen";
    if (const char *home = getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".cache" / "hfxgen";
    return std::nullopt;
}

// The directory, made 0700 when missing; none unless it is a real
// directory of the running user that nobody else may write to.
std::optional<fs::path> trusted_dir()
{
    std::optional<fs::path> dir = configured_dir();
    if (!dir)
        return std::nullopt;
    std::error_code ignored;
    // Errors are ignored here, and mkdir fails harmlessly on an existing directory: the lstat
    // check below alone decides.
    fs::create_directories(dir->parent_path(), ignored);
    mkdir(dir->c_str(), 0700);
    struct stat st;
    // lstat does not follow links, so a symlink at the path fails S_ISDIR and is refused.
    if (lstat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)))
        return std::nullopt;
    return dir;
}

// Adds the path, then its size, its modification time in seconds and nanoseconds, and its inode;
// stat follows links, so this is the target's identity. A file that cannot be stat'ed adds only
// its path.
void add_identity(std::string &key, const fs::path &path)
{
    struct stat st;
    key += path.string() + '\n';
    if (stat(path.c_str(), &st) == 0)
        key += std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
               std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_ino) + '\n';
}

// The byte count written before the bytes keeps this file's content apart from the text that
// follows. When open or read_all fails, only the path is added.
void add_contents(std::string &key, const fs::path &path)
{
    unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes;
    key += path.string() + '\n';
    if (fd.fd >= 0 && read_all(fd.fd, &bytes, size_t{1} << 30))
        key += std::to_string(bytes.size()) + '\n' + bytes;
}

// The compiler as PATH finds it (or as given, with a "/").
fs::path resolved(const std::string &program)
{
    // A name containing "/" is used as given, as the shell would run it.
    if (program.find('/') != std::string::npos)
        return program;
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // "<=" visits the segment after the last ":"; an empty segment gives the bare name, checked
    // relative to the working directory. Example: "/a::/b" tries "/a/cc", "cc", "/b/cc". When none
    // is executable, the name comes back unchanged.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = std::min(dirs.find(':', at), dirs.size());
        fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return program;
}

// Makes one shell word for popen: each ' becomes '\'' (close, escaped quote, reopen), so it's
// becomes 'it'\''s'.
std::string quoted(const std::string &word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The directories the compiler searches for libraries, in its order: one
// driver run ("-print-search-dirs").
std::vector<fs::path> library_dirs(const Command &compiler)
{
    std::string command;
    for (const std::string &word : compiler)
        command += quoted(word) + ' ';
    command += "-print-search-dirs";
    std::vector<fs::path> dirs;
    FILE *found = popen(command.c_str(), "r");
    if (!found)
        return dirs;
    std::string output;
    char block[4096];
    // All output is read to end of file before pclose waits for the child.
    for (size_t n; (n = fread(block, 1, sizeof block, found)) > 0;)
        output.append(block, n);
    pclose(found);
    const std::string label = "libraries: =";
    size_t at = output.find(label);
    if (at == std::string::npos)
        return dirs;
    // With no newline after the label, find returns npos, the length overflows and substr takes
    // the rest of the output.
    std::string list = output.substr(at + label.size(), output.find('\n', at) - at - label.size());
    // Splits at ":" as resolved does; an empty entry gives an empty path, so archives are then
    // looked up relative to the working directory.
    for (size_t from = 0; from <= list.size();) {
        size_t end = std::min(list.find(':', from), list.size());
        dirs.emplace_back(list.substr(from, end - from));
        from = end + 1;
    }
    return dirs;
}

// Each archive a static link takes from the system, where the compiler
// finds it first.
void add_system_archives(std::string &key, const Command &compiler)
{
    std::vector<fs::path> dirs = library_dirs(compiler);
    // Only the first readable copy, in the compiler's search order, is identified, as that is the
    // one the link would take; an archive found nowhere adds nothing.
    for (const char *archive : {"libc.a", "libm.a", "libpthread.a", "libstdc++.a", "libgcc.a",
                                "libgcc_eh.a", "libzstd.a", "libsodium.a", "crt1.o", "crti.o"})
        for (const fs::path &dir : dirs)
            if (access((dir / archive).c_str(), R_OK) == 0) {
                add_identity(key, dir / archive);
                break;
            }
}

// Lowercase, high nibble first: a 32-byte digest gives 64 characters.
std::string hex(const unsigned char *bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; i++)
        out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}

// Leaves the kKept stubs used last.
void prune(const fs::path &dir)
{
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> stubs;
    // Any error just ends the scan: an unreadable directory removes nothing.
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, error))
        if (entry.path().extension() == kSuffix)
            stubs.emplace_back(entry.last_write_time(error), entry.path());
    if (stubs.size() <= kKept)
        return;
    // Newest modification time first; fetch's utimensat is what makes "used last" mean newest.
    // With 11 stubs, the 3 oldest are removed.
    std::sort(stubs.begin(), stubs.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = kKept; i < stubs.size(); i++)
        fs::remove(stubs[i].second, error);
}

}  // namespace

StubCache::StubCache(const Toolchain &toolchain, const std::string &anchor,
                     const std::string &script)
{
    // With no directory, key_ stays empty and fetch and keep return at once.
    dir_ = trusted_dir();
    if (!dir_)
        return;
    // The command is built for the fixed output name "stub", so the key does not depend on where
    // this build writes its stub.
    std::string key = HFXGEN_VERSION "\n" + command_line(stub_command(toolchain, "stub")) + '\n' +
                      anchor + '\n' + script + '\n';
    // By identity, as the archives below: hashing a core built with debug
    // information (15 MB) would cost half of what the cache saves.
    add_identity(key, toolchain.core_lib);
    // Both headers are tried in every include directory; a missing one still adds its path, so
    // creating it later changes the key.
    for (const fs::path &dir : toolchain.include_dirs)
        for (const char *header : {"payload/image.h", "payload/payload.h"})
            add_contents(key, dir / header);
    add_identity(key, resolved(toolchain.compiler.at(0)));
    add_system_archives(key, toolchain.compiler);
    unsigned char digest[HFX_SHA256_BYTES];
    sha256(reinterpret_cast<const unsigned char *>(key.data()), key.size(), digest);
    key_ = hex(digest, sizeof digest);
}

bool StubCache::fetch(const fs::path &stub) const
{
    if (!dir_)
        return false;
    fs::path kept = *dir_ / (key_ + kSuffix);
    // Never through a link, and only a file of ours that nobody else may change.
    unique_fd in(open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    std::string bytes;
    // A byte count that differs from fstat's size means the file changed during the read, and it
    // is not used.
    if (!read_all(in.fd, &bytes, size_t{1} << 30) ||
        bytes.size() != static_cast<size_t>(st.st_size))
        return false;
    // O_EXCL fails if anything, including a link, is already at `stub`, so nothing there is
    // overwritten.
    unique_fd out(open(stub.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (out.fd < 0 || !write_all(out.fd, bytes.data(), bytes.size()))
        return false;
    // Used last: kept longest.
    utimensat(AT_FDCWD, kept.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return true;
}

void StubCache::keep(const fs::path &stub) const
{
    if (!dir_)
        return;
    std::error_code error;
    fs::path kept = *dir_ / (key_ + kSuffix);
    // The PID in the name keeps concurrent builds from writing the same temporary.
    fs::path temporary = *dir_ / (key_ + ".new-" + std::to_string(getpid()));
    fs::copy_file(stub, temporary, fs::copy_options::overwrite_existing, error);
    // Complete or not there: builds side by side may keep the same key.
    if (error || chmod(temporary.c_str(), 0600) != 0 ||
        rename(temporary.c_str(), kept.c_str()) != 0) {
        fs::remove(temporary, error);
        return;
    }
    // Prunes only after a successful keep.
    prune(*dir_);
}

}  // namespace hfxgen
