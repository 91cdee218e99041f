// The running-process gate: asks the product's process lister what runs and
// decides, by the patch's service state, whether files may change now.
#ifndef HFX_TRANSACTION_PROCESS_GATE_H
#define HFX_TRANSACTION_PROCESS_GATE_H

#include <cstdint>

// 1 when the change may go ahead, 0 when it must not (after printing why).
int check_service_state(int16_t state);

// Nonzero for the lister's header, separator and blank lines.
int ignore_swps_line(const char *line);

// 1 when `text` (less one final newline) ends with `suffix`; 0 otherwise or
// when either is null.
int StrEndsWith(const char *text, const char *suffix);

#endif
