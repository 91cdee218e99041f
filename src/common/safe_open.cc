/*
 * Stats, tests, opens and unlinks paths as the system calls do, but below the protected root each
 * path is first checked by walk_to_entry, and the entry is then reached only through the directory
 * descriptor the walk ends in, without following a link there. Every file open adds O_NONBLOCK,
 * and keep_if_regular closes anything that is not a regular file. open_dir_below descends one
 * component at a time through open_subdir, which follows a link only when follow_trusted_link
 * accepts it. Refusals carry their own errno values, whose words open_error_text gives.
 */
#include "common/safe_open.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/report.h"
#include "common/root_walk.h"

namespace
{

int trusted_owner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

// Keeps the descriptor of a regular file, its status in *st when given;
// anything else is closed and refused.
int keep_if_regular(int fd, struct stat *st)
{
    struct stat own;
    if (fd < 0)
        return -1;
    if (!st)
        st = &own;
    // Keeps fstat's own errno when it fails; a FIFO, device or directory that did open becomes
    // k_not_regular.
    int error = fstat(fd, st) != 0 ? errno : !S_ISREG(st->st_mode) ? k_not_regular : 0;
    if (error) {
        close(fd);
        errno = error;
        return -1;
    }
    // O_NONBLOCK, which kept the open from hanging on a FIFO, changes
    // nothing for a regular file's reads and writes: it may stay.
    return fd;
}

// A FIFO without a reader or a device without its driver: not a file.
int open_failed(void)
{
    if (errno == ENXIO || errno == ENODEV)
        errno = k_not_regular;
    return -1;
}

// The link `name` in `dirfd`, owned by root or the running user, names a
// directory with such an owner: open that directory.  The link is looked at
// again afterwards, so that one swapped in meanwhile is not taken.
int follow_trusted_link(int dirfd, const char *name)
{
    struct stat link, target, again;
    if (fstatat(dirfd, name, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISLNK(link.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    if (!trusted_owner(link.st_uid)) {
        errno = k_link_refused;
        return -1;
    }
    // Only here is the link followed, and O_DIRECTORY makes the open fail unless it leads to a
    // directory.
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The target's owner must be trusted too, and the same inode on the same device must still sit
    // at `name`, so a link replaced between the first look and the open is not taken.
    if (fstat(fd, &target) != 0 || !trusted_owner(target.st_uid) ||
        fstatat(dirfd, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != link.st_ino ||
        again.st_dev != link.st_dev) {
        close(fd);
        errno = k_link_refused;
        return -1;
    }
    return fd;
}

// Per thread, so the words owned_alone built stay with that thread's k_not_own until
// open_error_text returns them.
thread_local std::string t_not_own;

std::string owner_name(uid_t uid)
{
    return uid == 0 ? "root" : "uid " + std::to_string(uid);
}

int open_subdir(int dirfd, const char *name, int create, mode_t mode)
{
    // Refusing these keeps each step one level further down, so ".." cannot climb back above the
    // directory the walk started in.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        errno = EINVAL;
        return -1;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(dirfd, name, flags);
    // A missing directory is made and opened again; EEXIST means it appeared meanwhile, and the
    // second open judges it like any other.
    if (fd < 0 && errno == ENOENT && create) {
        if (mkdirat(dirfd, name, mode) != 0 && errno != EEXIST)
            return -1;
        fd = openat(dirfd, name, flags);
    }
    // A link or a non-directory fails here; follow_trusted_link then accepts only a trusted link
    // to a trusted directory and gives ENOTDIR for anything that is not a link.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
        return follow_trusted_link(dirfd, name);
    return fd;
}

// `path` lies at or below `top`.
bool at_or_below(const std::string &path, const char *top)
{
    size_t length = strlen(top);
    // The character after the prefix must end a component: with top "/a/b", both "/a/b" and
    // "/a/b/c" match, "/a/bc" does not.
    return path.compare(0, length, top) == 0 && (path.size() == length || path[length] == '/');
}

}  // namespace

int owned_alone(int fd, const char *path)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    uid_t me = geteuid();
    // Read and execute bits for others do not matter; only the owner and the group and other write
    // bits decide.
    if (st.st_uid == me && !(st.st_mode & (S_IWGRP | S_IWOTH)))
        return 1;
    if (st.st_uid != me)
        t_not_own = "it belongs to " + owner_name(st.st_uid) + ", not to " + owner_name(me) +
                    " who runs the installer; make it " + owner_name(me) + "'s (chown -R " +
                    (me == 0 ? std::string("root") : std::to_string(me)) + " " + path +
                    ") or remove it";
    else
        t_not_own = "others may write to it; take their right away (chmod go-w " +
                    std::string(path) + ") or remove it";
    errno = k_not_own;
    return 0;
}

const char *open_error_text(int error)
{
    if (error == k_not_regular)
        return "not a regular file";
    if (error == k_link_refused)
        return "a symbolic link that is not followed";
    if (error == k_link_outside)
        return link_refusal_text();
    if (error == k_not_own)
        return t_not_own.c_str();
    return strerror(error);
}

namespace
{

// A link the rule refused, or one swapped in after the walk judged the
// entry (the *at calls below never follow it).
int walk_failed(void)
{
    if (errno == k_link_refused)
        errno = k_link_outside;
    return -1;
}

int nofollow_failed(void)
{
    // O_NOFOLLOW on a last component that is a link fails with ELOOP, which is reported as a
    // refused link rather than a loop.
    if (errno == ELOOP)
        errno = k_link_refused;
    return -1;
}

}  // namespace

int open_regular(const char *path, int flags, mode_t mode, struct stat *st)
{
    if (!path_is_protected(path)) {
        int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
        return fd < 0 ? open_failed() : keep_if_regular(fd, st);
    }
    walked_entry entry;
    if (!walk_to_entry(path, 1, &entry))
        return walk_failed();
    // The walk already followed a last link where the rule allowed it, so O_NOFOLLOW only catches
    // a link put there after the walk.
    int fd =
        openat(entry.dir.fd, entry.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP)
        return nofollow_failed();
    return fd < 0 ? open_failed() : keep_if_regular(fd, st);
}

int stat_path(const char *path, struct stat *st)
{
    if (!path_is_protected(path))
        return stat(path, st);
    walked_entry entry;
    if (!walk_to_entry(path, 1, &entry))
        return walk_failed();
    if (fstatat(entry.dir.fd, entry.name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    // A link here was swapped in after the walk judged the entry.
    if (S_ISLNK(st->st_mode)) {
        errno = k_link_refused;
        return -1;
    }
    return 0;
}

int lstat_path(const char *path, struct stat *st)
{
    if (!path_is_protected(path))
        return lstat(path, st);
    walked_entry entry;
    if (!walk_to_entry(path, 0, &entry))
        return walk_failed();
    return fstatat(entry.dir.fd, entry.name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int access_path(const char *path, int how)
{
    if (!path_is_protected(path))
        return access(path, how);
    walked_entry entry;
    if (!walk_to_entry(path, 1, &entry))
        return walk_failed();
    if (faccessat(entry.dir.fd, entry.name.c_str(), how, AT_SYMLINK_NOFOLLOW) != 0)
        return nofollow_failed();
    return 0;
}

int unlink_path(const char *path)
{
    if (!path_is_protected(path))
        return unlink(path);
    walked_entry entry;
    if (!walk_to_entry(path, 0, &entry))
        return walk_failed();
    return unlinkat(entry.dir.fd, entry.name.c_str(), 0);
}

FILE *fopen_regular(const char *path)
{
    int fd = open_regular(path, O_RDONLY);
    FILE *stream = fd < 0 ? nullptr : fdopen(fd, "r");
    if (!stream && fd >= 0) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

void report_if_refused(const char *path, int error)
{
    // Only special files and refused last links are reported here; k_link_outside, k_not_own and
    // system errors are left to the caller.
    if (error == k_not_regular || error == k_link_refused)
        report_error_fmt("Refusing %s: %s\n", path, open_error_text(error));
}

int open_regular_at(int dirfd, const char *name, int flags, mode_t mode, struct stat *st)
{
    int fd = openat(dirfd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP)
        errno = k_link_refused;
    return fd < 0 ? open_failed() : keep_if_regular(fd, st);
}

int open_dir_below(const char *root, const char *path, int create, const char *owned_from)
{
    size_t root_length = strlen(root);
    // The root must be a whole-component prefix: with root "/opt/p", the path "/opt/pack" fails
    // with EINVAL because path[6] is 'a'.
    if (strncmp(path, root, root_length) != 0 ||
        (path[root_length] != '/' && path[root_length] != '\0')) {
        errno = EINVAL;
        return -1;
    }
    int fd = open(*root ? root : "/", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    const char *next = path + root_length;
    while (fd >= 0 && *next) {
        next += strspn(next, "/");
        size_t length = strcspn(next, "/");
        if (length == 0)
            break;
        std::string name(next, length);
        next += length;
        std::string so_far(path, static_cast<size_t>(next - path));
        // so_far runs through this component, so the directory named by owned_from itself and
        // every one below it must be owned alone.
        bool owned = owned_from && at_or_below(so_far, owned_from);
        int sub = open_subdir(fd, name.c_str(), create, owned ? 0700 : 0755);
        if (sub >= 0 && owned && !owned_alone(sub, so_far.c_str())) {
            close(sub);
            sub = -1;
        }
        // errno is saved across close so a failed step reports open_subdir's or owned_alone's
        // error; each parent is closed, so only the deepest directory stays open.
        int error = errno;
        close(fd);
        errno = error;
        fd = sub;
    }
    return fd;
}
