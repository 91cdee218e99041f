// Signals while the product is being changed.
//
// Start-up installs the handlers once.  Outside a guarded stretch SIGINT,
// SIGTERM and SIGHUP end the run as they always did.  Inside one (from the
// first change to the product until the change is complete or undone) they
// are only noted: the transaction asks interrupted() at its safe points and
// undoes what it did, as after a failed write.  SIGPIPE never kills the
// installer: a closed standard output only makes console writes fail.
#ifndef HFX_COMMON_INTERRUPT_H
#define HFX_COMMON_INTERRUPT_H

// Installs the handlers; call once at start-up.
void install_signal_handlers(void);

// Opens and closes a guarded stretch.  Stretches do not nest (opening one
// inside another ends the run: a programming error).  Closing one with a
// signal still pending (nobody took it) ends the run by that signal, after
// the listed cleanups ran (common/cleanup.h).
void guard_begin(void);
void guard_end(void);

// Test hook: leaves any stretch without ending the run.
void guard_reset_for_tests(void);

// The signal noted inside the current stretch, or 0.
int interrupted(void);

// Marks the noted signal as handled (the caller undoes the change and ends
// the run with its own status).
void take_interruption(void);

// "SIGINT", "SIGTERM", "SIGHUP" or "signal".
const char *signal_name(int signo);

#endif
