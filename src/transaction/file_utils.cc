#include "transaction/file_utils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fd_io.h"
#include "common/parallel.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "payload/filedef.h"
#include "product/patch_store.h"

namespace
{

void log_error(int error)
{
    display_log_fmt("Error: %s\n", open_error_text(error));
}

// The system's reason goes to the log, as everywhere, and to the console
// too: a copy that failed for a full disk must say so where it is read.
__attribute__((format(printf, 2, 3))) int copy_failed(int error, const char *fmt, ...)
{
    log_error(error);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(display_buff, sizeof display_buff, fmt, ap);
    va_end(ap);
    display_err(display_buff);
    display_err_fmt("  The reason: %s.\n", open_error_text(error));
    errno = error;  // for the caller's own words
    return 0;
}

// Gives `target` (the open `target_fd`, else the path) the access and
// modification times of `source`, as `st` holds them, in whole seconds.  1,
// or 0 after printing why.
int give_times(const struct stat &st, int target_fd, const char *source, const char *target)
{
    struct timespec times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec, 0}};
    int set = target_fd >= 0 ? futimens(target_fd, times) : utimensat(AT_FDCWD, target, times, 0);
    if (set == 0)
        return 1;
    log_error(errno);
    display_err_fmt("Cannot set the timestamp of %s to match the source %s\n", target, source);
    return 0;
}

// Copies what `in` holds over `out`, cut to that length when it was longer
// (`out_size`).  1 on success, 0 after printing why.
int copy_bytes(int in, const unique_fd &out, off_t out_size, const char *source,
               const char *destination)
{
    // Each copy its own buffer: copies may run side by side on threads.
    std::vector<char> buffer(1 << 16);
    off_t copied = 0;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return copy_failed(errno, "Error reading file %s for copying\n", source);
        if (n == 0)
            break;
        if (!write_all(out.fd, buffer.data(), static_cast<size_t>(n)))
            return copy_failed(errno, "Error writing file %s for copying\n", destination);
        copied += n;
    }
    if (out_size > copied && ftruncate(out.fd, copied) != 0)
        return copy_failed(errno, "Error writing file %s for copying\n", destination);
    return 1;
}

// A failed close is a failed write (delayed errors of network file systems
// surface here).
int close_copy(unique_fd &out, const char *destination)
{
    int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0)
        return copy_failed(errno, "Error writing file %s for copying\n", destination);
    return 1;
}

}  // namespace

int copy_file(const char *source, const char *destination)
{
    return copy_file_how(source, destination, 0, nullptr);
}

int copy_file_how(const char *source, const char *destination, int how, int *opened_destination)
{
    if (opened_destination)
        *opened_destination = 0;
    if (strcmp(source, destination) == 0) {
        display_err("Source and dest are the same, copy_file cannot complete\n");
        return 0;
    }
    struct stat in_st, out_st;
    unique_fd in((how & COPY_FROM_STORE) ? open_in_store(source, O_RDONLY, 0, &in_st)
                                         : open_regular(source, O_RDONLY, 0, &in_st));
    if (in.fd < 0)
        return copy_failed(errno, "Cannot open source file %s for copying\n", source);
    // The same file reached by another path (a link, the running installer
    // started from where it would be copied) is recognised before it is
    // opened for writing: a running program cannot be, and a file copied
    // onto itself would be cut to nothing.
    struct stat dest_st;
    int dest_found = (how & COPY_TO_STORE) ? stat_in_store(destination, &dest_st) == 0
                                           : stat_path(destination, &dest_st) == 0;
    if (dest_found && same_inode(in_st, dest_st)) {
        display_err("Source and dest are the same, copy_file cannot complete\n");
        return 0;
    }
    // Written over in place and cut to length at the end: a file put back
    // keeps the blocks it has instead of freeing them and taking new ones.
    // Opening does not truncate, so the file opened is the one compared.
    const int out_flags = O_WRONLY | O_CREAT;
    unique_fd out((how & COPY_TO_STORE) ? open_in_store(destination, out_flags, 0666, &out_st)
                                        : open_regular(destination, out_flags, 0666, &out_st));
    if (out.fd < 0)
        return copy_failed(errno, "Cannot open destination file %s for copying\n", destination);
    if (same_inode(in_st, out_st)) {
        display_err("Source and dest are the same, copy_file cannot complete\n");
        return 0;
    }
    if (opened_destination)
        *opened_destination = 1;
    if (!copy_bytes(in.fd, out, out_st.st_size, source, destination))
        return 0;
    // The source's times as it was opened, before this copy read it.
    if (how & COPY_KEEP_TIMES)
        give_times(in_st, out.fd, source, destination);
    return close_copy(out, destination);
}

int set_file_timestamp(const char *source, const char *target)
{
    struct stat st;
    if (stat(source, &st) != 0) {
        display_err_fmt(
            "Cannot stat source %s. Cannot set the timestamp of %s to match the source.\n", source,
            target);
        return 0;
    }
    return give_times(st, -1, source, target);
}

namespace
{

// Freeing a file's blocks waits for the device where the file system
// discards them at once (a "discard" mount): removals of a whole backup
// directory overlap those waits on threads of their own.  Below a batch
// the threads cost more than they save.
constexpr unsigned k_removal_workers = 8;
constexpr size_t k_removals_per_worker = 64;

// The names of `dir` that the cleanup removes, in the order it yields them.
std::vector<std::string> names_to_remove(DIR *dir)
{
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..") || strstr(name, "hfxinstaller"))
            continue;
        names.emplace_back(name);
    }
    return names;
}

// Removes every name from `dir_fd`: the error of each, 0 for success.
std::vector<int> remove_names(int dir_fd, const std::vector<std::string> &names)
{
    std::vector<int> errors(names.size(), 0);
    size_t batches = names.size() / k_removals_per_worker + 1;
    unsigned workers =
        batches < k_removal_workers ? static_cast<unsigned>(batches) : k_removal_workers;
    run_parallel(names.size(), workers, [&](uint64_t i) {
        if (unlinkat(dir_fd, names[i].c_str(), 0) != 0)
            errors[i] = errno;
    });
    return errors;
}

}  // namespace

int dir_cleanup(const char *directory)
{
    int fd = open_store_dir(directory, 0);
    DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir && fd >= 0)
        close(fd);
    if (!dir && errno == ENOTDIR) {
        display_out_fmt("'%s' is not a directory.... ignoring this file.\n", directory);
        return 1;
    }
    if (!dir) {
        display_err_fmt("Error removing saved files, please manually remove files under: %s\n",
                        directory);
        return 0;
    }
    std::vector<std::string> names = names_to_remove(dir);
    std::vector<int> errors = remove_names(dirfd(dir), names);
    closedir(dir);
    // Failures are told in the order the directory gave the names, whatever
    // order the removals finished in.
    int all_deleted = 1;
    for (size_t i = 0; i < names.size(); i++) {
        if (!errors[i])
            continue;
        std::string path = std::string(directory) + "/" + names[i];
        log_error(errors[i]);
        display_err_fmt("Could not delete the file %s, please remove manually.\n", path.c_str());
        all_deleted = 0;
    }
    return all_deleted;
}

int delete_uninstall_files(void)
{
    return dir_cleanup(g_pack_uninstall_dir);
}

int same_content(const char *saved, const char *destination)
{
    struct stat saved_st, destination_st;
    unique_fd a(open_in_store(saved, O_RDONLY, 0, &saved_st));
    if (a.fd < 0)
        return 0;
    unique_fd b(open_regular(destination, O_RDONLY, 0, &destination_st));
    return b.fd >= 0 && saved_st.st_size == destination_st.st_size &&
           compare_contents(a.fd, b.fd) == CONTENT_SAME;
}

int flush_backup_and_destinations(void)
{
    std::vector<std::string> paths = {backup_path(".")};
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (g_files[i].skip || !g_files[i].base)
            continue;
        char *destination = fileDef_getFullName(&g_files[i], g_files[i].base);
        paths.push_back(destination);
        free(destination);
    }
    return flush_file_systems(paths);
}
