/*
 * Routes error text through a replaceable routine that defaults to writing to standard error.
 */
#include "common/report.h"

#include <cstdarg>
#include <cstdio>

namespace
{

void to_stderr(const char *text)
{
    fputs(text, stderr);
}

void (*report_routine)(const char *) = to_stderr;

}  // namespace

void report_error(const char *text)
{
    report_routine(text);
}

void report_error_fmt(const char *fmt, ...)
{
    char text[2560];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    report_error(text);
}

void set_report_routine(void (*routine)(const char *text))
{
    // Passing null restores the standard-error default.
    report_routine = routine ? routine : to_stderr;
}
