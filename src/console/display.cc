#include "console/display.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "common/checked.h"
#include "console/directories.h"
#include "driver/flags.h"
#include "payload/payload.h"

char display_buff[DISPLAY_BUFF_SIZE];

static const char k_log_dir[] = "pack";
static const char k_log_file[] = "pack.history";

// Log state.  The text is kept in `pending` until the root is known.
static FILE *log_stream;
static char *pending;
static size_t pending_capacity;
static size_t pending_length;
static int log_failed;       // a fatal log error happened: never retry
static int in_exit_handler;  // exit() must not be called again from here
static void (*last_exit_action)(void);

[[noreturn]] __attribute__((format(printf, 1, 2))) static void log_fatal(const char *fmt, ...)
{
    log_failed = 1;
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

// The log waits for a non-empty root: product detection empties the root for
// a moment, and the log must not land directly below "/" by accident.  A root
// too long for the log path also leaves the text pending; the run refuses such
// a root before it does anything.
static int log_path_for_root(char *path, size_t size)
{
    if (!g_extract_location || !*g_extract_location || log_failed)
        return 0;
    return format_fits(path, size, "%s/%s/%s", g_extract_location, k_log_dir, k_log_file);
}

static void open_log(void)
{
    char path[PATH_BUFF_SIZE];
    if (!log_path_for_root(path, sizeof path))
        return;
    char *dir = get_dir_name(path);
    if (!create_directory_tree(dir))
        log_fatal("Cannot create %s, cannot continue\n", dir);
    free(dir);
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0)
        log_fatal("Cannot access %s, cannot continue\n", path);
    log_stream = fopen(path, "a");
    if (!log_stream)
        log_fatal("Cannot open %s for writing, cannot continue\n", path);
    fputs(pending, log_stream);
    fflush(log_stream);
    free(pending);
    pending = nullptr;
    pending_capacity = pending_length = 0;
}

void display(const char *text, int log_only, int to_stderr)
{
    if (!g_extract_only) {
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
    fputs(text, to_stderr ? stderr : stdout);
}

void display_fmt(int log_only, int to_stderr, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(display_buff, sizeof display_buff, fmt, ap);
    va_end(ap);
    display(display_buff, log_only, to_stderr);
}

char *get_local_time(void)
{
    char *stamp = static_cast<char *>(xcalloc(20, 1));
    time_t now = time(nullptr);
    struct tm local;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"  // the log's stamp has a two-digit year
    if (localtime_r(&now, &local))
        strftime(stamp, 20, "(%m/%d/%y %H:%M:%S)", &local);
#pragma GCC diagnostic pop
    return stamp;
}

void do_before_exit(void)
{
    in_exit_handler = 1;
    if (g_silent && !g_extract_location)
        g_extract_location = xstrdup(g_extract_location_tmp ? g_extract_location_tmp
                                                            : get_default_extract_location());
    char *stamp = get_local_time();
    display_fmt(1, 0, "End time: %s\n", stamp);
    free(stamp);
    fflush(stdout);
    fflush(stderr);
    if (last_exit_action)
        last_exit_action();
}

void set_last_exit_action(void (*action)(void))
{
    last_exit_action = action;
}

char *get_default_extract_location(void)
{
    static char default_extract_location[PATH_BUFF_SIZE];
    const char *root = "/usr/zelvo";
    if (g_app || g_cofferapp)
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
    last_exit_action = nullptr;
}
