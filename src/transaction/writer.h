// Writing the payload into the product, and putting everything back when the
// installation fails.  Runs after the backup set exists.
#ifndef HFX_TRANSACTION_WRITER_H
#define HFX_TRANSACTION_WRITER_H

// Writes every participating file from its chunks over its destination,
// then flushes them to disk.  1 when all were written and flushed, 0 at the
// first failure or stopping signal (printed; files written so far stay,
// marked `written`).
int extract_all_files(void);

// Restores every written file from its saved copy (or removes it when the
// installation created it).  1 when all succeeded: the restored files are
// flushed to disk and the journal says so before the backup directory is
// emptied but for the installer copy (and the journal).  0 otherwise (the
// backup directory is left untouched).
int rollback_install(void);

#endif
