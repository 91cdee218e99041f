// Writing the payload into the product, and putting everything back when the
// installation fails.  Runs after the backup set exists.
#ifndef HFX_TRANSACTION_WRITER_H
#define HFX_TRANSACTION_WRITER_H

// Writes every participating file from its chunks over its destination,
// then flushes them to disk.  1 when all were written and flushed, 0 at the
// first failure or stopping signal (printed; files written so far stay,
// marked `written`).
int extract_all_files(void);

enum rollback_result {
    ROLLBACK_FAILED = 0,      // a file was not put back: the backup directory is untouched
    ROLLBACK_DONE = 1,        // every file is back and the backup directory emptied
    ROLLBACK_FILES_LEFT = 2,  // every file is back, but saved copies could not all go
};

// Removes the files the installation created, then restores every other
// written file from its saved copy.  Once all are back, they are flushed to
// disk and the journal says so before the backup directory is emptied but
// for the installer copy (and the journal).
rollback_result rollback_install(void);

#endif
