// Recovery of an interrupted run of this patch, from its journal
// (journal.h).  An interrupted installation, or its rollback, is rolled
// back: every touched destination gets its saved original back (checked by
// checksum once on disk), files it created are removed, a record line it
// added is removed, and the backup directory is emptied except installer
// copies.  An interrupted uninstallation is finished: the remaining files
// are restored or removed, the record line removed and the backup directory
// emptied.  A journal of complete work is only removed.  The patch's scripts
// are not run by a recovery: whether they had run cannot be known.
//
// Every step of a recovery is idempotent and the journal goes last, so a
// recovery killed at any instant is recovered by the next run.
#ifndef HFX_TRANSACTION_RECOVERY_H
#define HFX_TRANSACTION_RECOVERY_H

// What the run does once recover_interrupted_run() has looked.
enum recovery_result {
    RECOVERY_GO_ON,    // the requested mode runs as usual
    RECOVERY_DONE,     // the run asked for nothing more: it ends with status 0
    RECOVERY_REFUSED,  // failed or refused, after saying why: status 1
};

// Installation and uninstallation call it holding the product lock, before
// their gates.  An interrupted run of another patch of the product, found
// by its journal in the store, comes first: this run is refused, naming
// that patch and its journal.  RECOVERY_GO_ON when there is no journal, or
// an interrupted run of the other direction was dealt with; RECOVERY_DONE
// when the interrupted run had completed, or the recovery completed, what
// this run asks for; RECOVERY_REFUSED after printing why the recovery
// failed (the journal stays for the next run).
recovery_result recover_interrupted_run(void);

// For the system check and the file listing, which change nothing: 1 after
// reporting that an interrupted run awaits recovery, 0 when none does.
int report_interrupted_run(void);

#endif
