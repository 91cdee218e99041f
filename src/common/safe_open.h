// Opening files as root without being led astray.  Below a trusted root (the
// product root, whose "pack" tree may belong to a service account) no
// symbolic link is followed unless root or the running user owns both the
// link and the directory it names, the rule the kernel's protected_symlinks
// applies; a file's last component is never followed there.  Nothing is ever
// opened so that a FIFO or a device could block, and only regular files and
// real directories are accepted.
#ifndef HFX_COMMON_SAFE_OPEN_H
#define HFX_COMMON_SAFE_OPEN_H

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

// The error these helpers give for something that is not a regular file
// (an error value that opening a file on a disk never gives otherwise).
// (ENOTDIR stands for a path component that is not a real directory.)
inline constexpr int k_not_regular = EMEDIUMTYPE;
// ... and for a symbolic link they would not follow (a real loop of links
// stays ELOOP).
inline constexpr int k_link_refused = ENOLINK;
// ... and for a link below the product root that root may not follow
// (root_walk.h): its words name the link, its target and its owner.
inline constexpr int k_link_outside = EREMOTE;
// ... and for a directory or file that only the running user may own, but
// another user owns or may write to: its words name the owner and the mend.
inline constexpr int k_not_own = EOWNERDEAD;

// 1 when the file or directory `fd` belongs to the running user and no one
// else may write to it; else 0 with errno k_not_own, its words (for
// `path`) kept for open_error_text().
int owned_alone(int fd, const char *path);

// The words for an error of these helpers: their refusals get their own,
// anything else the system's.
const char *open_error_text(int error);

// Opens `path` with `flags` (and `mode` when creating), following links as
// the system does, without blocking on a FIFO or device.  A descriptor of a
// regular file, or -1 with errno set (k_not_regular for anything else).
// When `st` is given it receives the opened file's status (saves callers a
// second fstat).  Below the product root (root_walk.h) links are followed
// only as its rule allows (k_link_outside for one it refuses).
int open_regular(const char *path, int flags, mode_t mode = 0, struct stat *st = nullptr);

// stat(), lstat(), access() and unlink() of `path`, below the product root
// by the same rule as open_regular: 0, or -1 with errno set.
int stat_path(const char *path, struct stat *st);
int lstat_path(const char *path, struct stat *st);
int access_path(const char *path, int how);
int unlink_path(const char *path);

// A read stream ("r") of `path` opened as open_regular, or null with errno
// set.
FILE *fopen_regular(const char *path);

// Shows "Refusing <path>: <why>" on the error stream when `error` is one of
// the refusals above (a special file, a link not followed); else nothing.
void report_if_refused(const char *path, int error);

// Opens the entry `name` of the directory `dirfd` like open_regular, but a
// symbolic link there is never followed (-1 with k_link_refused).
int open_regular_at(int dirfd, const char *name, int flags, mode_t mode = 0,
                    struct stat *st = nullptr);

// Opens the directory `path`, which is `root` or lies below it.  `root`
// itself is opened as given ("" is "/"); every component below it must be a
// real directory or a link the ownership rule allows.  With `create`,
// missing components are made (mode 0755 before the umask).  Every
// directory at or below `owned_from` (when given) must be owned_alone() and
// is made with mode 0700.  A directory descriptor, or -1 with errno set.
int open_dir_below(const char *root, const char *path, int create,
                   const char *owned_from = nullptr);

#endif
