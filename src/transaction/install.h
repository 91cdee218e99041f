// The run modes that act on the product without uninstalling: the
// installation, the system check (gates only, nothing written) and the file
// listing.  The driver calls exactly one, after the root, the patch-store
// paths and every file's install location are settled.
#ifndef HFX_TRANSACTION_INSTALL_H
#define HFX_TRANSACTION_INSTALL_H

enum install_result {
    INSTALLED = 0,           // installed, post-install script (if any) succeeded
    NOT_INSTALLED = 1,       // refused, or written and then rolled back
    FAILED_NO_ROLLBACK = 2,  // failed where no rollback is attempted
};

// Gates, backup, writing, record, post-install script.  `self_path` is the
// installer's path as started.
int install(const char *self_path);

// The installation's gates without changing anything: 0 passed, 1 refused.
int sys_checker(void);

// Prints every entry's destination (scripts included).  Returns 1.
int hfx_files(void);

#endif
