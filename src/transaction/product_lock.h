// One exclusive lock per product root: "hfxinstaller.lock" in the root's
// "pack/HFX" directory.  Every run that may change the product, the record or a
// backup set (installation, uninstallation, and the recovery of an
// interrupted run) takes it after the patch-store paths are known and
// before its first change, and holds it until the process ends.  The system
// check and the file listing change nothing and take no lock.
#ifndef HFX_TRANSACTION_PRODUCT_LOCK_H
#define HFX_TRANSACTION_PRODUCT_LOCK_H

#include <string>

// The lock file of the product root in use.
std::string product_lock_path(void);

// Takes the lock without waiting.  1 when held (until the process ends), 0
// after printing why not: another run holds it (named by its process when
// the file says), or the lock file is not a regular file of ours.
int lock_product(void);

// Whether another run holds the lock now, without taking it (the system
// check and the file listing ask before calling a journal interrupted):
// 1 with the holder's process number in *holder ("" when unknown), 0 when
// none does or there is no lock file.
int product_lock_held(std::string *holder);

#endif
