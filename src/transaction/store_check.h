// The patch store as a run will meet it, checked before anything changes:
// every directory from the root's "pack" down to the backup directory that
// exists is a real directory (or a link the ownership rule of
// common/safe_open.h allows), and every file the run will rewrite or read
// there is no link, FIFO, device or socket.  A refusal names the path and
// why.
#ifndef HFX_TRANSACTION_STORE_CHECK_H
#define HFX_TRANSACTION_STORE_CHECK_H

// Before an installation: also the current directory must still exist (the
// self-copy compares paths with it).  1 to go on, 0 after printing why.
int store_ready_for_install(const char *self_path);

// Before an uninstallation: also every saved copy present is a regular file.
// 1 to go on, 0 after printing why.
int store_ready_for_uninstall(void);

#endif
