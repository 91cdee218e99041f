// The reading side of the version-marker convention: a file is read in
// 4096-byte blocks and every run of printable characters (0x20..0x7E) is
// handed to a handler, cut to its first 4095 characters.  What a short read
// did not deliver counts as zero bytes (so a run at the end of a short last
// block ends there and is handed on), never as the previous block's bytes; a
// run still open after a full last block is not handed on.
#ifndef HFX_PRODUCT_PRINTABLE_RUNS_H
#define HFX_PRODUCT_PRINTABLE_RUNS_H

enum { PRINTABLE_RUN_SIZE = 4096 };

// Called with each ended run (terminated, at most PRINTABLE_RUN_SIZE - 1
// characters) and the caller's context.
typedef void (*printable_run_handler)(const char *run, void *context);

// Scans the file at `path`.  1 when it was read to its end (a read error
// ends the scan alike), 0 when it cannot be opened.
int scan_printable_runs(const char *path, printable_run_handler handler, void *context);

#endif
