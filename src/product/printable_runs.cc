/*
 * Reads a regular file in blocks and feeds each byte to a small state machine that gathers
 * printable bytes and hands each finished run to the caller's handler. The run state and block
 * buffer are static, so one scan must end before another starts.
 */
#include "product/printable_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/safe_open.h"

namespace
{

enum { BLOCK_SIZE = 4096 };

struct run_state {
    char run[PRINTABLE_RUN_SIZE];
    size_t length;
    printable_run_handler handler;
    void *context;
};

void scan_byte(run_state *state, unsigned char byte)
{
    if (byte >= 0x20 && byte <= 0x7E) {
        // Bytes beyond the run's room are dropped; the run goes on.
        if (state->length < PRINTABLE_RUN_SIZE - 1)
            state->run[state->length++] = static_cast<char>(byte);
        return;
    }
    if (state->length == 0)
        return;
    // length never exceeds PRINTABLE_RUN_SIZE - 1, so the terminator always fits.
    state->run[state->length] = '\0';
    state->handler(state->run, state->context);
    state->length = 0;
}

}  // namespace

int scan_printable_runs(const char *path, printable_run_handler handler, void *context)
{
    FILE *stream = fopen_regular(path);
    if (!stream) {
        report_if_refused(path, errno);
        return 0;
    }
    static run_state state;
    state.length = 0;
    state.handler = handler;
    state.context = context;
    static unsigned char block[BLOCK_SIZE];
    for (;;) {
        memset(block, 0, sizeof block);
        if (fread(block, 1, sizeof block, stream) == 0)
            break;
        // The whole block is scanned, not just the bytes read, which is why it was zeroed first.
        for (size_t i = 0; i < sizeof block; i++)
            scan_byte(&state, block[i]);
    }
    fclose(stream);
    return 1;
}
