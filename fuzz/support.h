// Shared pieces of the fuzz harnesses: surviving exit(), resetting the
// process-wide state between inputs and standard input from memory.
#ifndef HFX_FUZZ_SUPPORT_H
#define HFX_FUZZ_SUPPORT_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The core is compiled for fuzzing with fuzz/exit_hook.h, so every exit() of
// the installer lands here.  While a harness has armed fuzz_exit_jump (see
// FUZZ_CATCH_EXIT) it jumps back there with the status; unarmed it aborts,
// because an exit the harness did not expect is worth a look.  Jumping back is
// sound only over frames that own nothing: the harnesses arm it around C
// functions (confirm, parse_command_line, the marker scan) whose callers hold
// no destructible objects, and free everything the core owns afterwards.
extern "C" [[noreturn]] void fuzz_exit(int status) noexcept;

extern jmp_buf fuzz_exit_jump;
extern int fuzz_exit_armed;
extern int fuzz_exit_status;

// Runs `body`; true when it returned, false when it called exit().
#define FUZZ_CATCH_EXIT(body)                                                                      \
    ([&]() -> bool {                                                                               \
        fuzz_exit_armed = 1;                                                                       \
        if (setjmp(fuzz_exit_jump) != 0) {                                                         \
            fuzz_exit_armed = 0;                                                                   \
            return false;                                                                          \
        }                                                                                          \
        body;                                                                                      \
        fuzz_exit_armed = 0;                                                                       \
        return true;                                                                               \
    }())

// Every option flag, kind flag, location and the display module's log back
// to their start values; the log stays in memory (g_extract_only) unless
// `keep_log_in_memory` is 0, in which case it only stays pending because no
// root is set.
void fuzz_reset_state(int keep_log_in_memory = 1);

// Replaces stdin with a stream over `data` (closed by fuzz_restore_stdin).
void fuzz_set_stdin(const uint8_t *data, size_t size);
void fuzz_restore_stdin(void);

// A read-only stream over `data`; never null (an empty input reads as EOF).
FILE *fuzz_memory_stream(const uint8_t *data, size_t size);

// A private directory below /tmp (or $FUZZ_TMPDIR) for this process, created
// on first use and removed at exit.
const std::string &fuzz_temp_dir(const char *harness);

// Writes `size` bytes to `path` (replacing it); aborts when it cannot.
void fuzz_write_file(const std::string &path, const void *data, size_t size);

// The whole content of `path`; aborts when it cannot be read.
std::string fuzz_read_file(const std::string &path);

// Splits `data` at `sep` bytes into strings.
std::vector<std::string> fuzz_split(const uint8_t *data, size_t size, char sep);

#endif
