// display() for the checksum benchmark, which links only the checksum
// sources: the text goes to the chosen stream and nowhere else.
#include <cstdio>

#include "console/display.h"

char display_buff[DISPLAY_BUFF_SIZE];

void display(const char *text, int log_only, int to_stderr)
{
    if (!log_only)
        fputs(text, to_stderr ? stderr : stdout);
}
