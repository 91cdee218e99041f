#include "product/marker_scan.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/checked.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/payload.h"
#include "product/printable_runs.h"
#include "product/versions.h"
#include "state/state.h"

// Working storage of one scan.
struct marker_scan {
    char chosen[MARKER_BUFF_SIZE];  // chosen marker; empty when none
    int highest_hfx;                // highest counted HFX number, 0 when none
};

static int starts_with(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

static int is_plain_prefix(const char *run)
{
    return starts_with(run, "@(#) Stashwell_") || starts_with(run, "(#) Stashwell_");
}

static int is_marker(const char *run)
{
    return is_plain_prefix(run) || starts_with(run, "@(#) KD_") || starts_with(run, "@(#) KDDE_");
}

// The HFX number of a patched-file marker: the leading digits between the
// first "HFX" and the next "_"; 0 when there is no such "_" or no digits.
// A number beyond an int counts as the largest: it still marks a patch.
static int hfx_number(const char *hfx)
{
    const char *digits = hfx + 3;
    if (!strchr(digits, '_'))
        return 0;
    long value;
    if (!version_number(digits, &value) || value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

// 1 when plain marker `run` names a later release than the chosen one.
static int plain_marker_replaces(const char *chosen, const char *run)
{
    version_parts c, r;
    cut_version(strchr(chosen, '_') + 1, &c);
    cut_version(strchr(run, '_') + 1, &r);
    int replaces = 0;
    long nc, nr;
    if (!c.sub)
        replaces = r.sub != nullptr;
    else if (!r.sub || !(*c.sub >= '0' && *c.sub <= '9') || !(*r.sub >= '0' && *r.sub <= '9'))
        replaces = 0;
    else if (version_number(c.sub, &nc) && version_number(r.sub, &nr))
        replaces =
            nr > nc || (nr == nc && is_same_or_later_version_qualifier(r.qualifier, c.qualifier));
    free_version_parts(&c);
    free_version_parts(&r);
    return replaces;
}

static void evaluate_run(const char *run, void *context)
{
    marker_scan *scan = static_cast<marker_scan *>(context);
    if (!is_marker(run))
        return;
    if (const char *hfx = strstr(run, "HFX")) {
        int number = hfx_number(hfx);
        if (number > scan->highest_hfx) {
            scan->highest_hfx = number;
            copy_fits(scan->chosen, sizeof scan->chosen, run);
        }
        return;
    }
    if (!is_plain_prefix(run) || scan->highest_hfx > 0)
        return;
    if (!scan->chosen[0] || plain_marker_replaces(scan->chosen, run))
        copy_fits(scan->chosen, sizeof scan->chosen, run);
}

static int already_patched(const char *path, const marker_scan *scan, char *out_marker)
{
    char message[MARKER_BUFF_SIZE];
    // At most 4095 characters in all: a long marker is cut in the message.
    format_fits(message, sizeof message,
                "\nFile: %s is already an HFX.\nIt contains static string: %s\n", path,
                scan->chosen);
    display_err(message);
    if (out_marker)
        copy_fits(out_marker, MARKER_BUFF_SIZE, scan->chosen);
    if (g_force || g_system_check)
        return 1;
    if (unattended()) {
        display_err("Re-run with force option to continue and overwrite file.\n");
        return 0;
    }
    return confirm("\nWould you like to continue?");
}

// Compares the sub-parts (and on a tie the qualifiers) of the marker's
// release and the target; majors and minors are not compared.
static int sub_part_compatible(const version_parts *marker, const version_parts *target)
{
    if (!target->sub)
        return marker->sub == nullptr;
    if (!marker->sub)
        return 1;
    int order;
    if (!order_sub_parts(marker->sub, target->sub, &order))
        return 0;
    if (order != 0)
        return order < 0;
    return is_same_or_later_version_qualifier(target->qualifier, marker->qualifier);
}

static int plain_marker_verdict(const char *path, const char *marker, const char *target)
{
    const char *target_version = strchr(target, '_');
    if (!target_version) {
        report_malformed_target(
            "Internal error: target stashwell version appears malformed, version: ", target);
        return 0;
    }
    version_parts m, t;
    cut_version(strchr(marker, '_') + 1, &m);
    cut_version(target_version + 1, &t);
    int compatible = sub_part_compatible(&m, &t);
    free_version_parts(&m);
    free_version_parts(&t);
    if (compatible)
        return 1;
    display_err("This HFX is not compatible with the version: ");
    display_err(marker);
    display_err(" From file: ");
    display_err(path);
    display_err("\n");
    return 0;
}

int check_version_info_for_target(const char *path, char *out_marker, const char *target)
{
    static marker_scan scan;
    memset(&scan, 0, sizeof scan);
    if (!scan_printable_runs(path, evaluate_run, &scan))
        return 0;
    if (scan.highest_hfx > 0)
        return already_patched(path, &scan, out_marker);
    if (!scan.chosen[0])
        return 1;
    return plain_marker_verdict(path, scan.chosen, target);
}

int check_version_info(const char *path, char *out_marker)
{
    return check_version_info_for_target(path, out_marker, g_target_sw_version);
}
