#include "transaction/store_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/patch_store.h"
#include "state/state.h"

namespace
{

int refuse_because(const char *path, const char *why)
{
    display_err_fmt("\nRefusing %s: %s\nNothing was changed.\n", path, why);
    return 0;
}

int refuse(const char *path, int error)
{
    return refuse_because(path, open_error_text(error));
}

// Every directory from below the root down to `dir` that exists.
int directories_safe(const char *dir)
{
    std::string path(dir);
    for (size_t at = strlen(g_pack_store_root) + 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string prefix = path.substr(0, at);
        int fd = open_store_dir(prefix.c_str(), 0);
        if (fd >= 0) {
            close(fd);
            continue;
        }
        // What is missing or out of reach is left to the steps that use it,
        // with their own messages; only what would lead astray is refused.
        if (errno != k_link_refused && errno != ENOTDIR && errno != k_not_own)
            return 1;
        return refuse(prefix.c_str(), errno);
    }
    return 1;
}

// `path`, when present, is no link and nothing that could block (its
// directories were checked), and, when `owned`, the running user's alone.
// A directory there merely fails where it is used, with that step's own
// message.
int file_safe(const char *path, bool owned)
{
    struct stat st;
    if (stat_in_store(path, &st) != 0 || S_ISDIR(st.st_mode))
        return 1;
    if (owned && (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))) {
        unique_fd fd(open_in_store(path, O_RDONLY));
        if (fd.fd >= 0 && !owned_alone(fd.fd, path))
            return refuse(path, k_not_own);
    }
    // A second name may be a hard link to a file elsewhere that a copy
    // would overwrite or read.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        return refuse_because(path, "a file with more than one name (hard link)");
    if (S_ISREG(st.st_mode))
        return 1;
    return refuse(path, S_ISLNK(st.st_mode) ? k_link_refused : k_not_regular);
}

int record_safe(void)
{
    if (appliance_kind())
        return 1;
    return file_safe(g_pack_summary_file, false) && file_safe(g_tmp_pack_summary_file, false);
}

}  // namespace

int store_ready_for_install(const char *self_path)
{
    char cwd[PATH_BUFF_SIZE];
    if (!getcwd(cwd, sizeof cwd) && errno != ERANGE) {
        display_err_fmt("\nCannot determine the current directory: %s\nRun the installer from an "
                        "existing directory.  Nothing was changed.\n",
                        strerror(errno));
        return 0;
    }
    return directories_safe(g_pack_uninstall_dir) && record_safe() &&
           file_safe(installer_copy_path(self_path).c_str(), true);
}

int store_ready_for_uninstall(void)
{
    if (!directories_safe(g_pack_uninstall_dir) || !record_safe())
        return 0;
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (!g_files[i].skip && !file_safe(backup_path(g_files[i].name).c_str(), true))
            return 0;
    return 1;
}
