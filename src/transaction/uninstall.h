// The uninstall: verify every installed file and saved copy, then restore
// the originals, remove created files, drop the record line and empty the
// backup directory.  Nothing changes until every entry has passed.
#ifndef HFX_TRANSACTION_UNINSTALL_H
#define HFX_TRANSACTION_UNINSTALL_H

// Uninstalls from the backup directory `saved_dir`.  0 when the patch was
// uninstalled cleanly, 1 otherwise (after printing why).  The last step of
// its run: from its start SIGINT, SIGTERM and SIGHUP are only noted (see
// common/interrupt.h) until the process ends; one during the checks stops
// it before anything changes, one later lets it finish first.
int uninstall(const char *saved_dir);

#endif
