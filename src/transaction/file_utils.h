// File utilities that the whole transaction shares: copying one file,
// copying time stamps, emptying the backup directory, comparing contents.
#ifndef HFX_TRANSACTION_FILE_UTILS_H
#define HFX_TRANSACTION_FILE_UTILS_H

#include "common/fd_io.h"  // flush_file_systems

#include <string>
#include <vector>

// Copies the bytes of `source` over `destination` (created, or written over
// in place and cut to length: an existing destination keeps its inode, mode
// and blocks).  The copy is not flushed:
// the caller flushes a whole phase with flush_file_systems() before anything
// depends on it.  1 on success, 0 after printing why.  A copy of a file onto itself (same
// path, or same device and inode) is refused.
int copy_file(const char *source, const char *destination);

// Which side of a copy lies in the patch store: that side is reached without
// following any link below the product root.  COPY_KEEP_TIMES also gives
// the destination the source's times as set_file_timestamp() does, through
// the open files (a failure there is reported and does not fail the copy).
enum { COPY_FROM_STORE = 1, COPY_TO_STORE = 2, COPY_KEEP_TIMES = 4 };

// copy_file() as `how` says.  When
// `opened_destination` is given it tells whether the destination was
// opened (and so possibly truncated or created) by this copy.
int copy_file_how(const char *source, const char *destination, int how, int *opened_destination);

// Gives `target` the access and modification times of `source`, in whole
// seconds.  1 on success, 0 after printing why.
int set_file_timestamp(const char *source, const char *target);

// Deletes the plain files inside `directory` except those whose name holds
// "hfxinstaller".  1 when every deletion succeeded (or the path is not a
// directory), 0 otherwise (each failure printed).
int dir_cleanup(const char *directory);

// dir_cleanup() of the patch's backup directory: 1 when every file went,
// 0 (each failure printed) otherwise.
int delete_uninstall_files(void);

// Flushes the file systems that hold the backup directory and the
// destination of every entry taking part (one syncfs each): what a phase
// wrote or put back is then durable.  1 on success, 0 on failure (no
// message: callers word it).
int flush_backup_and_destinations(void);

// 1 when the saved copy `saved` (in the patch store, never through a link)
// and `destination` can both be read and hold the same bytes.
int same_content(const char *saved, const char *destination);

#endif
