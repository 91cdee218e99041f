// The command line: options into flags, usage errors, information modes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/checked.h"
#include "console/display.h"
#include "driver/driver.h"
#include "state/state.h"

enum { REPORT_SIZE = 1280 };

// What an option does beyond setting its flag.
enum option_action {
    OPT_SET,         // set the flag
    OPT_SET_PASSED,  // set the flag and hand the option on to scripts
    OPT_EXTRACTONLY,
    OPT_SWLPATH,
    OPT_UNINSTALL,
    OPT_CREATE,
    OPT_IGNORE,
};

struct option_row {
    const char *name;
    int32_t *flag;
    option_action action;
};

// Matched whole and case-sensitively, first row wins.
static const option_row k_options[] = {
    {"-readme", &g_display_readme, OPT_SET},
    {"-r", &g_display_readme, OPT_SET},
    {"-help", &g_display_help, OPT_SET},
    {"-h", &g_display_help, OPT_SET},
    {"-disclaimer", &g_display_disclaimer, OPT_SET},
    {"-force", &g_force, OPT_SET_PASSED},
    {"-extractonly", &g_extract_only, OPT_EXTRACTONLY},
    {"-swlpath", nullptr, OPT_SWLPATH},
    {"-uninstall", &g_uninstall, OPT_UNINSTALL},
    {"-create", &g_create, OPT_CREATE},
    {"-system_check", &g_system_check, OPT_SET},
    {"-hfx_files", &g_hfx_files_check, OPT_SET},
    {"-appliance", &g_appliance_flag, OPT_SET},
    {"-silent", &g_silent, OPT_SET_PASSED},
    {"-no_questions", &g_no_questions, OPT_SET_PASSED},
    // For wrappers (a fleet role, a monitoring check), not in the usage text.
    {"-status", &g_status, OPT_SET},
    {"-verify", &g_verify, OPT_SET},
    {"0", nullptr, OPT_IGNORE},
};

static char k_empty_location[] = "";

static const char *const k_usage_blocks[] = {
    "USAGE: hfxinstaller -help | -h | -readme | -r | -disclaimer | [-extractonly PATH] [-force]\n"
    "       hfxinstaller [-force] [-create]\n",
    "       hfxinstaller -uninstall [-force]\n",
    "OPTIONS:\n  -help\n  -h                  : Display this help\n  -readme\n"
    "  -r                  : Display the readme information and exit\n"
    "  -disclaimer         : Display the legal disclaimer and exit\n"
    "  -force              : Install files without prompting and limited output\n",
    "                        The [un]install will happen regardless of running processes!\n",
    "  -create             : Create files that do not exist\n"
    "  -extractonly [PATH] : extract the files without installing,\n"
    "                        using PATH as the base folder, or the\n"
    "                        current directory if PATH is absent\n",
    "  -uninstall          : Uninstall the HFX.\n",
};
// Blocks left out of an SQL patch's usage text.
static const int k_usage_not_sql[] = {0, 1, 0, 1, 0, 1};

void show_usage(void)
{
    for (size_t i = 0; i < sizeof k_usage_blocks / sizeof k_usage_blocks[0]; i++) {
        if (g_sql && k_usage_not_sql[i])
            continue;
        fputs(k_usage_blocks[i], stdout);
        fputs("\n", stdout);
    }
}

[[noreturn]] static void usage_error(void)
{
    display_err("Invalid command-line usage\n");
    if (!g_silent)
        show_usage();
    exit(1);
}

static const option_row *find_option(const char *arg)
{
    for (const option_row &row : k_options)
        if (strcmp(arg, row.name) == 0)
            return &row;
    return nullptr;
}

// The log line lives in display_buff; a line too long for it is cut there,
// keeping room for its final newline.
static void log_argument(const char *arg)
{
    append_fits(display_buff, sizeof display_buff - 1, arg);
    append_fits(display_buff, sizeof display_buff - 1, " ");
}

// Options handed on to scripts are appended whole or not at all.
static void pass_on(const char *name)
{
    size_t used = strlen(g_input_args_topass);
    if (!format_fits(g_input_args_topass + used, sizeof g_input_args_topass - used, " %s", name))
        g_input_args_topass[used] = '\0';
}

struct invalid_report {
    char text[REPORT_SIZE];
    size_t used;
    int found;
};

// Once one message has been cut no later one is added.
static void report_invalid(invalid_report *report, const char *arg)
{
    report->found = 1;
    if (report->used > REPORT_SIZE - 1)
        return;
    int n = snprintf(report->text + report->used, REPORT_SIZE - report->used,
                     "Invalid option '%s'\n", arg);
    if (n > 0)
        report->used += static_cast<size_t>(n);
}

// Handles one matched option at argv[*i]; may consume the next argument.
// Returns 0 when parsing stops here (nothing follows "-extractonly").
static int apply_option(const option_row *row, int argc, char **argv, int *i,
                        invalid_report *report)
{
    switch (row->action) {
    case OPT_SET:
        *row->flag = 1;
        break;
    case OPT_SET_PASSED:
        *row->flag = 1;
        pass_on(row->name);
        break;
    case OPT_EXTRACTONLY:
        if (g_uninstall)
            usage_error();
        g_extract_only = 1;
        g_extract_location_tmp = k_empty_location;
        if (*i + 1 >= argc)
            return 0;
        if (argv[*i + 1][0] != '-') {
            g_extract_location_tmp = argv[++*i];
            log_argument(argv[*i]);
        }
        break;
    case OPT_SWLPATH:
        if (*i + 1 >= argc)
            usage_error();
        g_extract_location_tmp = argv[++*i];
        g_swlpath_given = argv[*i];
        log_argument(argv[*i]);
        break;
    case OPT_UNINSTALL:
        if (g_sql) {
            report_invalid(report, argv[*i]);
            break;
        }
        if (g_create || g_extract_only)
            usage_error();
        g_uninstall = 1;
        break;
    case OPT_CREATE:
        if (g_uninstall)
            usage_error();
        g_create = 1;
        break;
    case OPT_IGNORE:
        break;
    }
    return 1;
}

void parse_command_line(int argc, char **argv)
{
    invalid_report report = {};
    copy_fits(display_buff, sizeof display_buff, "\nlogParams: ");
    for (int i = 1; i < argc; i++) {
        log_argument(argv[i]);
        const option_row *row = find_option(argv[i]);
        if (!row)
            report_invalid(&report, argv[i]);
        else if (!apply_option(row, argc, argv, &i, &report))
            break;
    }
    append_fits(display_buff, sizeof display_buff, "\n");
    display_log(display_buff);
    if (g_extract_only && g_silent) {
        g_silent = 0;
        display_err("-silent not supported with -extractonly\n");
    }
    if (report.found) {
        display_err(report.text);
        usage_error();
    }
    // A wrapper's question stands alone: it changes nothing.
    if ((g_status || g_verify) && (g_status + g_verify + g_uninstall + g_extract_only + g_create +
                                       g_system_check + g_hfx_files_check >
                                   1))
        usage_error();
}

int run_information_modes(void)
{
    if (g_display_help) {
        show_usage();
        return 0;
    }
    if (g_display_readme) {
        display_readme(nullptr, 1);
        return 0;
    }
    if (g_display_disclaimer) {
        display_disclaimer(nullptr);
        return 0;
    }
    return -1;
}
