#include "plugins/tool_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/checked.h"
#include "common/shell.h"
#include "console/directories.h"
#include "console/display.h"
#include "payload/filedef.h"
#include "plugins/version_rules.h"
#include "product/versions.h"

enum {
    LINE_LIMIT = 4094,  // characters of one line read; a longer one comes in pieces
    KEPT_SIZE = LINE_LIMIT + 1,
    COMMAND_SIZE = 1280,
    ADDIN_COMMAND_SIZE = 4096,
};

// How the members of the family differ.
struct tool_member {
    const char *filter;          // a marker line contains it
    int kept_from_filter;        // the kept text begins at the filter, not the line
    int plain_only_while_later;  // plain lines: only before an HFX line, only later versions
    const char *no_marker_line;  // shown on standard output when no marker was kept
    const char *start_failure;   // shown when the tool cannot be started
    int appliance_rule;          // final comparison: appliance rule, else the general one
};

// In the order of tool_kind.
static const tool_member k_members[] = {
    {.filter = "DODAV",
     .kept_from_filter = 0,
     .plain_only_while_later = 0,
     .no_marker_line = nullptr,
     .start_failure = "Failed to read installed file\n",
     .appliance_rule = 1},
    {.filter = "COFFERAPP_",
     .kept_from_filter = 1,
     .plain_only_while_later = 1,
     .no_marker_line = nullptr,
     .start_failure = "Failed to read installed file\n",
     .appliance_rule = 0},
    {.filter = "TelvSWLAddIn_",
     .kept_from_filter = 0,
     .plain_only_while_later = 0,
     .no_marker_line = "Success TELVSWLAddin version check\n",
     .start_failure = "Failed on GetVersionInfo on TelvSWLAddIn file.\n",
     .appliance_rule = 0},
    {.filter = "Implementation-Version",
     .kept_from_filter = 0,
     .plain_only_while_later = 0,
     .no_marker_line = "Success TELVswvcPlugin version check\n",
     .start_failure = "Failed to read installed file\n",
     .appliance_rule = 0},
};

// State of one check.
struct tool_scan {
    char kept[KEPT_SIZE];  // the kept marker text; empty when none
    int32_t best;          // highest HFX number seen, 0 when none
};

// Length of the quote character at `p` that would end a PowerShell
// single-quoted literal: the ASCII quote (1) or one of the typographic single
// quotes U+2018..U+201B in UTF-8 (3), which PowerShell takes as quotes too;
// 0 for anything else.
static size_t powershell_quote_length(const char *p)
{
    if (*p == '\'')
        return 1;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    if (u[0] == 0xE2 && u[1] == 0x80 && u[2] >= 0x98 && u[2] <= 0x9B)
        return 3;
    return 0;
}

// `path` as the content of a PowerShell single-quoted literal: every quote
// character is doubled.  1 when it fit into `out` of `size` bytes.
static int powershell_literal(const char *path, char *out, size_t size)
{
    size_t used = 0;
    for (const char *p = path; *p;) {
        size_t quote = powershell_quote_length(p);
        size_t length = quote ? quote : 1;
        size_t copies = quote ? 2 : 1;
        if (used + length * copies >= size)
            return 0;
        for (size_t copy = 0; copy < copies; copy++) {
            memcpy(out + used, p, length);
            used += length;
        }
        p += length;
    }
    out[used] = '\0';
    return 1;
}

// The add-in's expression reaches PowerShell as one shell word, and the path
// inside it is a PowerShell literal, so neither the shell nor PowerShell
// reads anything of the path as code.  "-Command" says explicitly that the
// word is an expression: PowerShell builds that take a bare first argument
// for a script file would otherwise look for a file of that name.
static int build_addin_command(const char *path, char *command, size_t size)
{
    char literal[ADDIN_COMMAND_SIZE];
    char expression[ADDIN_COMMAND_SIZE];
    if (!powershell_literal(path, literal, sizeof literal) ||
        !format_fits(expression, sizeof expression, "%s%s%s",
                     "[System.Diagnostics.FileVersionInfo]::GetVersionInfo('", literal,
                     "').FileDescription"))
        return 0;
    return format_fits(command, size, "%s%s", "powershell -Command ",
                       shell_quote(expression).c_str());
}

// The member's command for the installed file at `path`.  1 when it fit.
static int build_command(tool_kind kind, const char *path, char *command, size_t size)
{
    std::string quoted = shell_quote(path);
    switch (kind) {
    case TOOL_DODAV:
        return format_fits(command, size, "%s%s%s", "/usr/bin/strings -a ", quoted.c_str(),
                           " | grep '(#) DODAV'");
    case TOOL_COFFERAPP:
        return format_fits(command, size, "%s%s%s", "/usr/bin/strings -a ", quoted.c_str(),
                           " | grep '(#) COFFERAPP'");
    case TOOL_SWLADDIN:
        return build_addin_command(path, command, size);
    case TOOL_VCENTER:
        return format_fits(command, size, "%s %s %s %s", "unzip -p", quoted.c_str(),
                           "META-INF/MANIFEST.MF", " | grep Implementation-Version");
    }
    return 0;
}

static void keep(tool_scan *scan, const char *text)
{
    copy_fits(scan->kept, sizeof scan->kept, text);
}

static void take_line(const tool_member *member, tool_scan *scan, const char *line)
{
    const char *at = strstr(line, member->filter);
    if (!at)
        return;
    const char *candidate = member->kept_from_filter ? at : line;
    if (strstr(candidate, "HFX")) {
        int32_t number;
        // Without a "_" after "HFX" the line is neither an HFX line nor a
        // plain one.  Of equal numbers the first line stays.
        if (hfx_marker_number(candidate, &number) && number > scan->best) {
            keep(scan, candidate);
            scan->best = number;
        }
        return;
    }
    if (!member->plain_only_while_later) {
        keep(scan, candidate);
        return;
    }
    if (scan->best > 0)
        return;
    if (!scan->kept[0] || static_ver_same_or_later(candidate, scan->kept))
        keep(scan, candidate);
}

[[noreturn]] static void tool_start_failed(const tool_member *member)
{
    display_err(member->start_failure);
    exit(1);
}

// Runs the member's tool and collects its marker lines into `scan`.  A
// command that does not fit its buffer is never run cut short: it counts as
// a tool that cannot be started.
static void run_tool(tool_kind kind, const char *path, tool_scan *scan)
{
    const tool_member *member = &k_members[kind];
    char command[ADDIN_COMMAND_SIZE];
    size_t size = kind == TOOL_SWLADDIN ? ADDIN_COMMAND_SIZE : COMMAND_SIZE;
    if (!build_command(kind, path, command, size))
        tool_start_failed(member);
    fflush(stdout);  // our text comes before anything the tool prints
    FILE *stream = popen(command, "r");
    if (!stream)
        tool_start_failed(member);
    char line[LINE_LIMIT + 1];
    while (fgets(line, sizeof line, stream))
        take_line(member, scan, line);
    pclose(stream);  // the tool's status says nothing about the markers
}

static int verdict(tool_kind kind, const char *path, const tool_scan *scan, const char *target)
{
    const tool_member *member = &k_members[kind];
    if (scan->best > 0 && !hfx_already_patched(path, scan->kept))
        return 0;
    if (!scan->kept[0]) {
        if (member->no_marker_line)
            display_out(member->no_marker_line);
        return 1;
    }
    if (member->appliance_rule)
        return dodav_version_comparison(scan->kept, path, target);
    return plugin_version_comparison_for_target(scan->kept, path, target);
}

int tool_version_check_for_target(tool_kind kind, const fileDef *file, const char *target)
{
    if (!file->base)
        return 1;  // left without a location: nothing is installed to look at
    char *path = fileDef_getFullName(file, file->base);
    int result = 1;
    if (dir_exists(path)) {
        static tool_scan scan;
        memset(&scan, 0, sizeof scan);
        run_tool(kind, path, &scan);
        result = verdict(kind, path, &scan, target);
    }
    free(path);
    return result;
}

int dodav_version_check(const fileDef *file)
{
    return tool_version_check_for_target(TOOL_DODAV, file, g_target_sw_version);
}

int cofferapp_version_check(const fileDef *file)
{
    return tool_version_check_for_target(TOOL_COFFERAPP, file, g_target_sw_version);
}

int swladdin_version_check(const fileDef *file)
{
    return tool_version_check_for_target(TOOL_SWLADDIN, file, g_target_sw_version);
}

int vcenter_version_check(const fileDef *file)
{
    return tool_version_check_for_target(TOOL_VCENTER, file, g_target_sw_version);
}
