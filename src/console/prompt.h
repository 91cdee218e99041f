// Questions and line input.  One shared line buffer of LINE_BUFF_SIZE bytes:
// a returned line is valid only until the next read_line().
#ifndef HFX_CONSOLE_PROMPT_H
#define HFX_CONSOLE_PROMPT_H

#include <cstdio>

enum { LINE_BUFF_SIZE = 2056 };

// Reads the next line (at most 2055 characters) from `stream`.  A trailing
// newline is removed unless the line is the newline alone ("\n").  Returns the
// shared buffer, or null at end of input or on a read error.
char *read_line(FILE *stream);

// Asks `question` with yes as the default.  Returns 1 for yes, 0 for no; in
// silent or no-questions mode 0 without reading.  At the end of standard input
// ends the process with status 1.
int confirm(const char *question);

#endif
