// Writing the payload into the product, and putting everything back when the
// installation fails.  Runs after the backup set exists.
#ifndef HFX_TRANSACTION_WRITER_H
#define HFX_TRANSACTION_WRITER_H

// Writes every participating file from its chunks over its destination.
// 1 when all were written, 0 at the first failure (printed; files written so
// far stay, marked `written`).
int extract_all_files(void);

// Restores every written file from its saved copy (or removes it when the
// installation created it).  1 when all succeeded (the backup directory is
// then emptied but for the installer copy), 0 otherwise (left untouched).
int rollback_install(void);

#endif
