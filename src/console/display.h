// All console output and the session log.
//
// display() echoes a text and appends it to "pack.history" in the "pack"
// directory under the product root.  Until the root is known the text is kept
// in memory; the first display() after g_extract_location is set opens the log
// and writes everything kept so far.  The exit handler logs the end time.
#ifndef HFX_CONSOLE_DISPLAY_H
#define HFX_CONSOLE_DISPLAY_H

#include <cstddef>
#include <ctime>

#include "state/state.h"

enum { DISPLAY_BUFF_SIZE = 2560 };

// The shared message buffer: format into it (bounded), then display() it.
// Its content is valid only until the next message is formatted.
extern char display_buff[DISPLAY_BUFF_SIZE];

// Echoes `text` to standard output (or standard error when `to_stderr`)
// unless `log_only` or silent mode, and logs it.  Standard output is flushed
// before anything goes to the error stream, so that the console shows the
// two in the order of the log on a pipe or a file too.  Ends the process
// with status 255 when the log cannot be created, opened or buffered.
void display(const char *text, int log_only, int to_stderr);

// Formats into display_buff (cut to fit, never overrun) and displays it.
void display_fmt(int log_only, int to_stderr, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// display() by stream: standard output, the error stream, the log alone.
inline void display_out(const char *text)
{
    display(text, 0, 0);
}
inline void display_err(const char *text)
{
    display(text, 0, 1);
}
inline void display_log(const char *text)
{
    display(text, 1, 0);
}

// display_fmt() by stream.
void display_out_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void display_err_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void display_log_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The current local time as "(%m/%d/%y %H:%M:%S)"; newly allocated, caller frees.
char *get_local_time(void);

// The same stamp for `local`, as strftime's "(%m/%d/%y %H:%M:%S)" writes it
// for any time localtime gives from year 1 on (each field two digits,
// zero-padded).  1 when it fits; 0 for fields out of range, which leave a
// cut stamp.
enum { TIME_STAMP_SIZE = 20 };  // "(12/31/99 23:59:59)" and its null
int format_time_stamp(const struct tm *local, char stamp[TIME_STAMP_SIZE]);

// The exit handler, registered once by start-up: logs "End time" (and gives a
// silent run that never settled a root a log under the given or default root),
// flushes the console, then runs the listed cleanups (common/cleanup.h).
void do_before_exit(void);

// The default product root of the patch kind, in a static buffer that the
// next call overwrites.
char *get_default_extract_location(void);

// Test hook: forget the log state (closes an open log, drops pending text).
void display_reset_for_tests(void);

#endif
