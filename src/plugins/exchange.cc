#include "plugins/exchange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "common/checked.h"
#include "console/directories.h"
#include "console/display.h"
#include "payload/filedef.h"
#include "plugins/version_rules.h"
#include "product/printable_runs.h"
#include "product/versions.h"

static const char k_pbx_dir[] = "/opt/ORVApbx/";
static const char k_status_command[] = "/opt/ORVApbx/bin/ovpbx_exchanged status";
static const char k_marker_prefix[] = "Private Branch Exchange VERSION:";

enum {
    STATUS_LINE_SIZE = 1279,  // status lines are read 1278 characters at a time
};

// Working storage of one scan.
struct pbx_scan {
    char kept[PRINTABLE_RUN_SIZE];  // the kept marker; empty when none
    int32_t best;                   // highest HFX number seen, 0 when none
};

int ovpbx_path_detection(fileDef *file)
{
    if (!dir_exists(k_pbx_dir)) {
        display_err("Could not access: ");
        display_err(k_pbx_dir);
        return 0;
    }
    file->base = k_pbx_dir;
    ovpbx_running();
    return 1;
}

[[noreturn]] static void status_unknown(void)
{
    display_err(
        "Failed to check for a running pbx_exchange.\nCheck that pbx_exchange is not running\n");
    exit(1);
}

// The shell reports a command it cannot find or execute with 127 or 126: the
// daemon's state was then never asked, which must not pass for "stopped".
static int shell_could_not_run(int status)
{
    return status == -1 ||
           (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127));
}

void ovpbx_running(void)
{
    fflush(stdout);  // our text comes before anything the command prints
    FILE *stream = popen(k_status_command, "r");
    if (!stream)
        status_unknown();
    char line[STATUS_LINE_SIZE];
    while (fgets(line, sizeof line, stream)) {
        if (strstr(line, "is running")) {
            display_err("\nYou must stop pbx_exchange and then re-run this installer.");
            display_err("\nTo stop PBX, run /opt/ORVApbx/bin/ovpbx_exchanged stop\n");
            pclose(stream);
            exit(1);
        }
    }
    if (shell_could_not_run(pclose(stream)))
        status_unknown();
}

// The target's version text is what follows its first "v".  A marker cannot
// be read the same way ("Private" already holds a "v"), so its version text
// is the first word after the prefix, with the same optional "v" in front;
// it ends at a blank so that build notes after it do not enter the lettered
// comparison of rests.  Without a leading digit it is no version at all.
char *get_pbx_marker_version(const char *marker)
{
    if (strncmp(marker, k_marker_prefix, strlen(k_marker_prefix)) != 0)
        return nullptr;
    const char *text = marker + strlen(k_marker_prefix);
    while (*text == ' ')
        text++;
    if (*text == 'v' || *text == 'V')
        text++;
    if (!(*text >= '0' && *text <= '9'))
        return nullptr;
    char *version = xstrdup(text);
    version[strcspn(version, " ")] = '\0';
    return version;
}

static int begins_with_digit(const char *text)
{
    return *text >= '0' && *text <= '9';
}

// 1 when plain marker `run` is to replace the kept one of equal or greater
// length: both have a version text and the run's rest is present where the
// kept one's is not, or is the greater number.
static int plain_run_replaces(const char *kept, const char *run)
{
    char *kept_version = get_pbx_marker_version(kept);
    char *run_version = get_pbx_marker_version(run);
    int replaces = 0;
    if (kept_version && run_version) {
        char *kept_rest = nullptr;
        char *run_rest = nullptr;
        free(get_pbx_minor_version(kept_version, &kept_rest));
        free(get_pbx_minor_version(run_version, &run_rest));
        int32_t kept_number, run_number;
        if (!kept_rest)
            replaces = run_rest != nullptr;
        else if (run_rest && begins_with_digit(kept_rest) && begins_with_digit(run_rest))
            replaces = leading_int32(kept_rest, &kept_number) &&
                       leading_int32(run_rest, &run_number) && run_number > kept_number;
        free(kept_rest);
        free(run_rest);
    }
    free(kept_version);
    free(run_version);
    return replaces;
}

static void evaluate_run(const char *run, void *context)
{
    pbx_scan *scan = static_cast<pbx_scan *>(context);
    if (strncmp(run, k_marker_prefix, strlen(k_marker_prefix)) != 0)
        return;
    if (strstr(run, "HFX")) {
        int32_t number;
        if (hfx_marker_number(run, &number) && number > scan->best) {
            copy_fits(scan->kept, sizeof scan->kept, run);
            scan->best = number;
        }
        return;
    }
    if (scan->best > 0)
        return;
    if (!scan->kept[0] || strlen(run) > strlen(scan->kept) || plain_run_replaces(scan->kept, run))
        copy_fits(scan->kept, sizeof scan->kept, run);
}

// Only the rests of the two versions are compared, never the parts.
static int marker_fits_target(const fileDef *file, const char *kept, const char *path)
{
    const char *tag = file->version_tag ? file->version_tag : "";
    const char *target = strchr(tag, 'v');
    if (!target) {
        report_malformed_target("Internal error: target PBX version appears malformed, version: ",
                                tag);
        return 0;
    }
    char *marker_version = get_pbx_marker_version(kept);
    if (!marker_version) {
        report_bad_static_string(path);
        return 0;
    }
    char *target_rest = nullptr;
    char *marker_rest = nullptr;
    free(get_pbx_minor_version(target + 1, &target_rest));
    free(get_pbx_minor_version(marker_version, &marker_rest));
    int fits = rests_acceptable(target_rest, marker_rest, 1);
    free(target_rest);
    free(marker_rest);
    free(marker_version);
    if (!fits)
        report_not_compatible(kept, path);
    return fits;
}

static int verdict(const fileDef *file, const char *path, const pbx_scan *scan)
{
    // An already patched binary is accepted on force or consent alone: its
    // marker names the patch, not a release to compare.
    if (scan->best > 0)
        return hfx_already_patched(path, scan->kept);
    if (!scan->kept[0])
        return 1;
    return marker_fits_target(file, scan->kept, path);
}

int ovpbx_version_check(const fileDef *file)
{
    if (!file->base)
        return 1;  // left without a location: nothing is installed to look at
    char *path = fileDef_getFullName(file, file->base);
    static pbx_scan scan;
    memset(&scan, 0, sizeof scan);
    int result = scan_printable_runs(path, evaluate_run, &scan) ? verdict(file, path, &scan) : 0;
    free(path);
    return result;
}
