// The pre-install file checks: the last gate before anything is saved or
// written.  Walks the table once, inspects each destination and records
// `skip` and `was_missing` for the backup and the writer.
#ifndef HFX_TRANSACTION_FILE_CHECKS_H
#define HFX_TRANSACTION_FILE_CHECKS_H

// 1 when the installation may continue, 0 when it must stop (after printing
// why).
int check_existing_files(void);

#endif
