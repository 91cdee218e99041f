// How the lowest layer reports: common code cannot reach the console, which
// lies above it, so it hands its messages to a routine the console installs
// (until then, and in programs without a console, standard error).
#ifndef HFX_COMMON_REPORT_H
#define HFX_COMMON_REPORT_H

// Shows `text` on the error stream through the installed routine.
void report_error(const char *text);

// Formats, then report_error().  The format is always a literal.
void report_error_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Installs the routine that report_error() hands its text to.
void set_report_routine(void (*routine)(const char *text));

#endif
