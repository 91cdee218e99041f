// read_line over an arbitrary stream and confirm() over arbitrary standard
// input.  Byte 0 chooses silent (1) and no-questions (2) mode for confirm.
#include <cstdlib>
#include <cstring>

#include "console/prompt.h"
#include "state/state.h"
#include "support.h"

static void read_all_lines(const uint8_t *data, size_t size)
{
    FILE *stream = fuzz_memory_stream(data, size);
    size_t lines = 0;
    while (char *line = read_line(stream)) {
        size_t length = strlen(line);
        if (length > LINE_BUFF_SIZE - 1)
            abort();
        // The newline is kept only when it is the whole line.
        if (length > 1 && line[length - 1] == '\n')
            abort();
        if (++lines > size + 1)
            abort();  // every line consumes at least one byte
    }
    fclose(stream);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reset_state();
    read_all_lines(data, size);

    const uint8_t mode = size ? data[0] : 0;
    const uint8_t *input = size ? data + 1 : data;
    size_t input_size = size ? size - 1 : 0;
    g_silent = mode & 1;
    g_no_questions = (mode >> 1) & 1;
    fuzz_set_stdin(input, input_size);
    // Ask until standard input ends, which ends the process in confirm().
    for (int asked = 0; asked <= static_cast<int>(input_size); asked++) {
        int answer = -1;
        if (!FUZZ_CATCH_EXIT(answer = confirm("Continue?")))
            break;
        if (answer != 0 && answer != 1)
            abort();
        if (g_silent || g_no_questions) {
            if (answer != 0)
                abort();
            break;  // nothing was read: asking again changes nothing
        }
    }
    fuzz_restore_stdin();
    fuzz_reset_state();
    return 0;
}
