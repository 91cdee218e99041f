#include "console/display.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checked.h"
#include "common/cleanup.h"
#include "common/report.h"
#include "common/safe_open.h"
#include "console/directories.h"
#include "state/state.h"

char display_buff[DISPLAY_BUFF_SIZE];

// What the lowest layer reports goes to the error stream and the log.
static void report_to_console(const char *text)
{
    display_err(text);
}

static const bool report_routine_installed = (set_report_routine(report_to_console), true);

static const char k_log_dir[] = "pack";
static const char k_log_file[] = "pack.history";

// Log state.  The text is kept in `pending` until the root is known.
static FILE *log_stream;
static char *pending;
static size_t pending_capacity;
static size_t pending_length;
static int log_failed;       // a fatal log error happened: never retry
static int in_exit_handler;  // exit() must not be called again from here

[[noreturn]] __attribute__((format(printf, 1, 2))) static void log_fatal(const char *fmt, ...)
{
    log_failed = 1;
    fflush(stdout);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    if (in_exit_handler) {
        // Already exiting: a second exit() is undefined, so leave at once.
        fflush(stdout);
        _exit(255);
    }
    exit(255);
}

static void keep_pending(const char *text)
{
    size_t length = strlen(text);
    if (pending_length + length >= pending_capacity) {
        size_t capacity = pending_capacity;
        while (pending_length + length >= capacity)
            capacity = capacity * 2 + DISPLAY_BUFF_SIZE;
        char *grown = static_cast<char *>(realloc(pending, capacity));
        if (!grown)
            log_fatal("Realloc failed for display log buffer, exiting..: %s\n", strerror(errno));
        pending = grown;
        pending_capacity = capacity;
    }
    memcpy(pending + pending_length, text, length + 1);
    pending_length += length;
}

// The log waits while product detection holds the root empty, so that it
// never lands below "/" by accident; a root given as "" is "/" like any
// other.  A root too long for the log path also leaves the text pending; the
// run refuses such a root before it does anything.
static int log_path_for_root(char *path, size_t size)
{
    if (!g_extract_location || g_extract_location == g_detection_root || log_failed)
        return 0;
    return format_fits(path, size, "%s/%s/%s", g_extract_location, k_log_dir, k_log_file);
}

// A link or special file planted where the log goes is refused, never
// followed or opened.
static int refused(int error)
{
    return error == k_link_refused || error == k_not_regular;
}

// The "pack" directory, reached and made without following a link below
// the root (the root itself and its parents are made as given).
static int open_log_dir(const char *path)
{
    std::string dir(path, strlen(path) - strlen(k_log_file) - 1);
    int fd = -1;
    if (!*g_extract_location || create_directory_tree(g_extract_location))
        fd = open_dir_below(g_extract_location, dir.c_str(), 1);
    if (fd < 0 && refused(errno))
        log_fatal("Refusing %s: %s, cannot continue\n", dir.c_str(), open_error_text(errno));
    if (fd < 0)
        log_fatal("Cannot create %s, cannot continue\n", dir.c_str());
    return fd;
}

static FILE *open_log_file(int dir, const char *path)
{
    struct stat st;
    if (fstatat(dir, k_log_file, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A directory is simply not writable as a log; links and special
        // files are refused, never opened.
        if (S_ISDIR(st.st_mode))
            log_fatal("Cannot open %s for writing, cannot continue\n", path);
        if (!S_ISREG(st.st_mode))
            log_fatal("Refusing %s: %s, cannot continue\n", path,
                      open_error_text(S_ISLNK(st.st_mode) ? k_link_refused : k_not_regular));
        if (faccessat(dir, k_log_file, W_OK, 0) != 0)
            log_fatal("Cannot access %s, cannot continue\n", path);
    }
    int fd = open_regular_at(dir, k_log_file, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0 && refused(errno))
        log_fatal("Refusing %s: %s, cannot continue\n", path, open_error_text(errno));
    FILE *stream = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!stream && fd >= 0)
        close(fd);
    if (!stream)
        log_fatal("Cannot open %s for writing, cannot continue\n", path);
    return stream;
}

static void open_log(void)
{
    char path[PATH_BUFF_SIZE];
    if (!log_path_for_root(path, sizeof path))
        return;
    int dir = open_log_dir(path);
    log_stream = open_log_file(dir, path);
    close(dir);
    fputs(pending, log_stream);
    fflush(log_stream);
    free(pending);
    pending = nullptr;
    pending_capacity = pending_length = 0;
}

// Extraction writes nothing below the root; the wrappers' questions change
// nothing there, session log included (a monitoring check may ask often).
static int run_is_logged(void)
{
    return !g_extract_only && !g_status && !g_verify;
}

void display(const char *text, int log_only, int to_stderr)
{
    if (run_is_logged()) {
        if (log_stream) {
            fputs(text, log_stream);
            fflush(log_stream);
        } else {
            keep_pending(text);
            open_log();
        }
    }
    if (log_only || g_silent)
        return;
    // Standard output is buffered on a pipe or a file and the error stream
    // is not: what was printed first must reach the console first.
    if (to_stderr)
        fflush(stdout);
    fputs(text, to_stderr ? stderr : stdout);
}

static void display_vfmt(int log_only, int to_stderr, const char *fmt, va_list ap)
{
    vsnprintf(display_buff, sizeof display_buff, fmt, ap);
    display(display_buff, log_only, to_stderr);
}

void display_fmt(int log_only, int to_stderr, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    display_vfmt(log_only, to_stderr, fmt, ap);
    va_end(ap);
}

void display_out_fmt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    display_vfmt(0, 0, fmt, ap);
    va_end(ap);
}

void display_err_fmt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    display_vfmt(0, 1, fmt, ap);
    va_end(ap);
}

void display_log_fmt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    display_vfmt(1, 0, fmt, ap);
    va_end(ap);
}

// Digits only, so snprintf rather than strftime: strftime brings the C
// library's locale-aware time formatting (eras, alternative digits) into
// every installer for six fields that it prints as digits in any locale.
int format_time_stamp(const struct tm *local, char stamp[TIME_STAMP_SIZE])
{
    // %y: the year of the century, also for years before 1900.
    int century_year = ((local->tm_year + 1900) % 100 + 100) % 100;
    int length =
        snprintf(stamp, TIME_STAMP_SIZE, "(%02d/%02d/%02d %02d:%02d:%02d)", local->tm_mon + 1,
                 local->tm_mday, century_year, local->tm_hour, local->tm_min, local->tm_sec);
    return length > 0 && length < TIME_STAMP_SIZE;
}

char *get_local_time(void)
{
    char *stamp = static_cast<char *>(xcalloc(TIME_STAMP_SIZE, 1));
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) && !format_time_stamp(&local, stamp))
        stamp[0] = '\0';
    return stamp;
}

void do_before_exit(void)
{
    in_exit_handler = 1;
    if (g_silent && !g_extract_location)
        g_extract_location = xstrdup(g_extract_location_tmp ? g_extract_location_tmp
                                                            : get_default_extract_location());
    char *stamp = get_local_time();
    display_log_fmt("End time: %s\n", stamp);
    free(stamp);
    fflush(stdout);
    fflush(stderr);
    cleanup_run_all();
}

char *get_default_extract_location(void)
{
    static char default_extract_location[PATH_BUFF_SIZE];
    const char *root = "/usr/zelvo";
    if (appliance_kind())
        root = "/inst/patch/appliance/backup";
    else if (g_vcenter)
        root = "/var/TELVswvcPlugin";
    copy_fits(default_extract_location, sizeof default_extract_location, root);
    return default_extract_location;
}

void display_reset_for_tests(void)
{
    if (log_stream)
        fclose(log_stream);
    log_stream = nullptr;
    free(pending);
    pending = nullptr;
    pending_capacity = pending_length = 0;
    log_failed = in_exit_handler = 0;
    cleanup_reset_for_tests();
}
