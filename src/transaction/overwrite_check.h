// Whether a file holds what an interrupted run may have left there: one
// content written in place over another (as the writer and the restore
// copy do: opened without truncating, written from the start, cut to length
// at the end), cut off anywhere.  Recovery puts a file back only then; a
// file that holds anything else was changed since, and is left alone.
#ifndef HFX_TRANSACTION_OVERWRITE_CHECK_H
#define HFX_TRANSACTION_OVERWRITE_CHECK_H

#include "payload/payload.h"

// One side of the comparison: the patch's content of `entry`, or the open
// file `fd` (read from its start), or nothing (both null and -1: a file
// that did not exist).
struct content_side {
    const fileDef *entry;
    int fd;
};

// 1 when the open file `dest` holds `over` written over `under` in place,
// cut anywhere (not begun and complete included); 0 when it holds anything
// else or a side cannot be read.
int partly_overwritten(int dest, const content_side &over, const content_side &under);

#endif
