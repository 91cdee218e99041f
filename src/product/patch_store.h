// The patch store below the product root and the paths of this patch in it:
//   R/pack/HFX/V/T   g_pack_uninstall_dir: saved originals, installer copy
//   R/pack[/HFX]/pack.summary, tmp_pack.summary: the installation record
// with R the root (the fixed root of appliance, storage-appliance and
// vCenter plug-in patches), V the installed version's directory and T
// "PET<n>_SET<n>_HFX<n>_<platform>".  Also detects whether the host is an
// appliance (g_on_appliance).  The path globals are declared in state/state.h.
//
// Call order: setup_paths() once, after the driver has settled the root and
// before plugin path detection; the paths are read until the process ends.
#ifndef HFX_PRODUCT_PATCH_STORE_H
#define HFX_PRODUCT_PATCH_STORE_H

#include <string>
#include <sys/types.h>

#include "payload/payload.h"
#include "state/state.h"

// The path of `name` directly inside the patch's backup directory: a saved
// original (named by its entry's name), an installer copy or the journal.
std::string backup_path(const char *name);

// Opens the saved original of `file` in the backup directory, read-only, as
// every read of the store does (open_in_store): a descriptor, or -1 with
// errno set.  What a delta entry is rebuilt from while installing.
int open_saved_original(const fileDef *file);

// Where the installer started as `self_path` keeps its copy: the backup
// directory, under the installer's own file name.
std::string installer_copy_path(const char *self_path);

// Reads the installed version, fixes the root of the patch's kind, detects
// an appliance and fills the path globals.  Ends the process with status 255
// after printing why when the installed version cannot be determined, when V
// or T would not be exactly one path component (a "/" in the installed
// version, target or platform, or "." or ".."), or when a path would not fit
// its buffer.
//
// The host is an appliance (g_on_appliance) when "/etc/dodav-release"
// exists and is larger than 10 bytes (or unreadable) and
// "/etc/quenrel-app-release" does not exist.
void setup_paths(void);

// Where the store becomes the running user's alone: "pack" may belong to
// the product's owner, but "pack/HFX" and everything below it must belong to
// the user who runs the installer, writable by no one else (whatever another
// user could rename or recreate there is his, and refused).
std::string owned_store_root(void);

// Opens the directory `path` of the patch store (open_dir_below from
// g_pack_store_root, owned from owned_store_root()), making missing
// directories when `create` is set: below "pack", with mode 0700.
int open_store_dir(const char *path, int create);

// Opens the file `path` of the patch store: its directory as open_dir_below
// from g_pack_store_root (kept open for the next call in the same
// directory), then its last component as open_regular_at, so never through
// a link, never a FIFO or device.  `st`, when given, receives the opened
// file's status.
int open_in_store(const char *path, int flags, mode_t mode = 0, struct stat *st = nullptr);

// The status of the file `path` of the patch store, reached as
// open_in_store reaches it, a link itself not followed.  0 or -1 with errno
// set, as lstat().
int stat_in_store(const char *path, struct stat *st);

// access() of the file `path` of the patch store, reached as open_in_store
// reaches it (a link there is judged as itself, never followed).  0 or -1
// with errno set.
int access_in_store(const char *path, int how);

// Removes the file `path` of the patch store through its directory's
// descriptor (as open_in_store reaches it), so that a directory swapped for
// a link since the store was checked cannot lead the removal elsewhere.
// 0 on success, -1 with errno set, as unlink().
int unlink_in_store(const char *path);

// Flushes the entries of the store directory `dir` to disk through the
// same descriptor, so that the flush reaches the directory the changes were
// made in.  1 on success, 0 with errno set.
int sync_store_dir(const char *dir);

#endif
