/*
 * Lets harnesses survive exit() by jumping back to a setjmp point, swaps stdin for in-memory
 * streams, and manages a per-process scratch directory plus whole-file writes and reads.
 * fuzz_set_stdin saves the real stdin on its first call only, and fuzz_restore_stdin puts it back.
 * The temporary directory is made once, shared by every later call, and removed depth-first when
 * the process exits. fuzz_exit relies on FUZZ_CATCH_EXIT having armed fuzz_exit_jump just before
 * the guarded call.
 */
#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/display.h"
#include "product/installed_version.h"
#include "state/state.h"

jmp_buf fuzz_exit_jump;
int fuzz_exit_armed;
int fuzz_exit_status;

extern "C" void fuzz_exit(int status) noexcept
{
    fuzz_exit_status = status;
    // The flag is cleared before jumping, so a further exit() before FUZZ_CATCH_EXIT arms it again
    // aborts instead of jumping through a stale jmp_buf.
    if (fuzz_exit_armed) {
        fuzz_exit_armed = 0;
        longjmp(fuzz_exit_jump, 1);
    }
    fprintf(stderr, "fuzz: unexpected exit(%d)\n", status);
    abort();
}

void fuzz_reset_state(int keep_log_in_memory)
{
    reset_process_state();
    display_reset_for_tests();
    // Without a root the log is never opened; extract-only mode does not even
    // keep it.
    g_extract_only = keep_log_in_memory ? 1 : 0;
}

static FILE *saved_stdin;

FILE *fuzz_memory_stream(const uint8_t *data, size_t size)
{
    // fmemopen refuses a zero size on some C libraries; /dev/null reads as
    // the same empty input.
    FILE *stream =
        size ? fmemopen(const_cast<uint8_t *>(data), size, "r") : fopen("/dev/null", "r");
    if (!stream) {
        perror("fuzz: fmemopen");
        abort();
    }
    return stream;
}

void fuzz_set_stdin(const uint8_t *data, size_t size)
{
    // Only the first call saves it, so restoring after several swaps still returns the process's
    // own stdin.
    if (!saved_stdin)
        saved_stdin = stdin;
    stdin = fuzz_memory_stream(data, size);
}

void fuzz_restore_stdin(void)
{
    // With no earlier swap, or on a second restore, nothing happens, so the real stdin is never
    // closed.
    if (saved_stdin && stdin != saved_stdin) {
        fclose(stdin);
        stdin = saved_stdin;
    }
}

static std::string temp_dir;

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static void remove_temp_dir(void)
{
    // FTW_DEPTH visits a directory's entries before the directory, so remove() finds each
    // directory already empty; FTW_PHYS removes symbolic links themselves instead of following
    // them.
    if (!temp_dir.empty())
        nftw(temp_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

const std::string &fuzz_temp_dir(const char *harness)
{
    // Only the first call creates the directory; later calls return it whatever `harness` they
    // pass.
    if (temp_dir.empty()) {
        const char *base = getenv("FUZZ_TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/hfx_fuzz_" + harness + "_XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated
        // copy of the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            perror("fuzz: mkdtemp");
            abort();
        }
        temp_dir = buffer.data();
        atexit(remove_temp_dir);
    }
    return temp_dir;
}

void fuzz_write_file(const std::string &path, const void *data, size_t size)
{
    // A fresh file rather than a truncated one: ext4 flushes a file that was
    // truncated and rewritten when it is closed, which would set the pace.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || (size && write(fd, data, size) != static_cast<ssize_t>(size)) || close(fd) != 0) {
        fprintf(stderr, "fuzz: cannot write %s: %s\n", path.c_str(), strerror(errno));
        abort();
    }
}

std::string fuzz_read_file(const std::string &path)
{
    FILE *stream = fopen(path.c_str(), "rb");
    if (!stream) {
        fprintf(stderr, "fuzz: cannot read %s: %s\n", path.c_str(), strerror(errno));
        abort();
    }
    std::string text;
    char buffer[4096];
    size_t n;
    // fread gives 0 both at end of file and on an error, so a failed read ends the loop with a
    // shortened text rather than an abort.
    while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    fclose(stream);
    return text;
}

std::vector<std::string> fuzz_split(const uint8_t *data, size_t size, char sep)
{
    // Starting with one empty part means no separator gives one string and each separator adds
    // one: "a", sep, sep, "b" gives "a", "", "b", and empty input gives a single empty string.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (static_cast<char>(data[i]) == sep)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}
