#include "console/prompt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/display.h"
#include "state/state.h"

static char line_buff[LINE_BUFF_SIZE];

char *read_line(FILE *stream)
{
    if (!fgets(line_buff, sizeof line_buff, stream))
        return nullptr;
    size_t length = strlen(line_buff);
    if (length > 1 && line_buff[length - 1] == '\n')
        line_buff[length - 1] = '\0';
    return line_buff;
}

int confirm(const char *question)
{
    display_out(question);
    display_out("  ");
    if (unattended())
        return 0;
    for (;;) {
        display_out("[y,n] (y) ");
        fflush(stdout);  // the prompt must be visible before we wait
        errno = 0;       // plain end of input then reads as "Success"
        char *answer = read_line(stdin);
        if (!answer) {
            display_err_fmt(": %s\n", strerror(errno));
            // At the plain end of input that reads ": Success".
            if (feof(stdin))
                display_err("No answer was read before the end of input, exiting.\n");
            exit(1);
        }
        display_log(answer);
        switch (answer[0]) {
        case 'Y':
        case 'y':
        case '\n':
            return 1;
        case 'N':
        case 'n':
            return 0;
        default:
            display_out("Unknown response.\n");
        }
    }
}
