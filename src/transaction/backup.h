// The backup set: every original that the patch replaces is saved into the
// patch's backup directory, then the installer copies itself there.  Runs
// after the pre-install checks and before anything is written.
#ifndef HFX_TRANSACTION_BACKUP_H
#define HFX_TRANSACTION_BACKUP_H

// Saves the originals and the installer copy (`self_path` as the installer
// was started).  1 when the set is complete and on disk (or the user accepted
// a missing installer copy), 0 when the installation must stop.
int create_uninstall_files(const char *self_path);

#endif
