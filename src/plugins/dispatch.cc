#include "plugins/dispatch.h"

#include <cstdlib>
#include <cstring>

#include "console/display.h"
#include "payload/payload.h"
#include "plugins/exchange.h"
#include "plugins/feature_locations.h"
#include "plugins/tool_checks.h"
#include "state/state.h"

// The two wordings the kinds use when a required file's location is unknown
// (they differ only by "the").
static const char k_location_unknown[] =
    "Could not determine install location for required feature, cannot continue.\n";
static const char k_location_unknown_the[] =
    "Could not determine install location for the required feature, cannot continue.\n";

// What the version-check pass does with a file of a kind.
enum check_rule {
    CHECK_NONE,          // never checked
    CHECK_ENDS_PASS,     // the whole pass ends with success at this file
    CHECK_ALWAYS,        // checked, whatever no_version_check says
    CHECK_UNLESS_FLAG,   // checked unless no_version_check is set
    CHECK_UNRECOGNISED,  // the pass fails: the installer was built wrongly
};

// One column of a kind's row: a product patch or a storage-appliance patch.
struct kind_column {
    int (*detect)(fileDef *file);  // null: an unrecognised kind stops the run
    const char *not_found;         // shown when a required file's location is not found
    check_rule rule;
    int (*check)(const fileDef *file);
};

struct kind_row {
    const char *kind;  // compared whole and case-sensitively; null: any other text
    kind_column product;
    kind_column cofferapp;
};

// Searched in order; the last row takes every kind not named before it.
static const kind_row k_kinds[] = {
    {"JAVA_GUI",
     {root_path_detection, nullptr, CHECK_ENDS_PASS, nullptr},
     {root_path_detection, nullptr, CHECK_ENDS_PASS, nullptr}},
    {"DiDI",
     {didi_path_detection, k_location_unknown, CHECK_ALWAYS, didi_version_check},
     {didi_path_detection, k_location_unknown, CHECK_ALWAYS, didi_version_check}},
    {"PBX",
     {ovpbx_path_detection, k_location_unknown, CHECK_ALWAYS, ovpbx_version_check},
     {ovpbx_path_detection, k_location_unknown, CHECK_ALWAYS, ovpbx_version_check}},
    {"ReDU",
     {redu_path_detection, k_location_unknown, CHECK_ALWAYS, redu_ver_check},
     {redu_path_detection, k_location_unknown, CHECK_ALWAYS, redu_ver_check}},
    {"ORACLE",
     {ora_path_detection, k_location_unknown, CHECK_NONE, nullptr},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_NONE, nullptr}},
    {"DODAV",
     {dodav_path_detection, k_location_unknown_the, CHECK_ALWAYS, dodav_version_check},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_ALWAYS, cofferapp_version_check}},
    {"INSTSPEC",
     {dodav_path_detection, k_location_unknown_the, CHECK_UNLESS_FLAG, dodav_version_check},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_UNLESS_FLAG,
      cofferapp_version_check}},
    {"swvcplugin",
     {vcenter_path_detection, k_location_unknown_the, CHECK_UNLESS_FLAG, vcenter_version_check},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_ALWAYS, cofferapp_version_check}},
    {"TelvSWLAddIn",
     {swladdin_path_detection, k_location_unknown_the, CHECK_UNLESS_FLAG, swladdin_version_check},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_ALWAYS, cofferapp_version_check}},
    {"SQL",
     {root_path_detection, nullptr, CHECK_ENDS_PASS, nullptr},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_ALWAYS, cofferapp_version_check}},
    {nullptr,
     {nullptr, nullptr, CHECK_UNRECOGNISED, nullptr},
     {cofferapp_path_detection, k_location_unknown_the, CHECK_ALWAYS, cofferapp_version_check}},
};

// The column of `kind` for this patch's mode.
static const kind_column *column_of(const char *kind)
{
    const kind_row *row = k_kinds;
    while (row->kind && strcmp(row->kind, kind) != 0)
        row++;
    return g_cofferapp ? &row->cofferapp : &row->product;
}

static void require_root(void)
{
    if (g_extract_location)
        return;
    display_err("Critical error, product base location should be set.\n");
    exit(1);
}

// 1 when the file has its base or was marked skip, 0 after the message.
// Every location that is not found is treated alike, whether the exchange
// directory is missing or the host keeps no DiDI or add-in location (Linux
// never does): a required file stops the run with its row's message, any
// other file is marked skip and keeps no base, so nothing builds its path.
static int detect_path(fileDef *file)
{
    if (!file->plugin)
        return root_path_detection(file);
    const kind_column *column = column_of(file->plugin);
    if (!column->detect) {
        display_err("Internal Error! Unrecognized plugin.\n");
        return 0;
    }
    if (column->detect(file))
        return 1;
    if (file->required) {
        display_err(column->not_found);
        return 0;
    }
    file->base = nullptr;
    file->skip = 1;
    return 1;
}

int execute_plugin_path_detection(void)
{
    require_root();
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (!detect_path(&g_files[i]))
            return 0;
    return 1;
}

enum { PASS_GOES_ON, PASS_ENDS_WELL, PASS_FAILS };

// Files marked skip are checked like any other: a script is marked skip
// without losing its kind.  Checks that need the installed file let a file
// without a base pass by themselves.
static int check_file(const fileDef *file)
{
    if (!file->plugin)
        return PASS_GOES_ON;
    const kind_column *column = column_of(file->plugin);
    switch (column->rule) {
    case CHECK_NONE:
        return PASS_GOES_ON;
    case CHECK_ENDS_PASS:
        return PASS_ENDS_WELL;
    case CHECK_UNLESS_FLAG:
        if (file->no_version_check)
            return PASS_GOES_ON;
        return column->check(file) ? PASS_GOES_ON : PASS_FAILS;
    case CHECK_ALWAYS:
        return column->check(file) ? PASS_GOES_ON : PASS_FAILS;
    case CHECK_UNRECOGNISED:
        display_err(
            "Internal Error! Unrecognized plugin, this hfxinstaller was not create correctly. "
            "\nPlease contact support to obtain a valid installer or use the 'extract' "
            "option and install files manually.");
        return PASS_FAILS;
    }
    return PASS_FAILS;
}

int execute_plugin_version_check(void)
{
    require_root();
    for (uint64_t i = 0; i < g_nFiles; i++) {
        switch (check_file(&g_files[i])) {
        case PASS_ENDS_WELL:
            return 1;
        case PASS_FAILS:
            return 0;
        default:
            break;
        }
    }
    return 1;
}
