#include "plugins/scripts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checked.h"
#include "common/cleanup.h"
#include "common/safe_open.h"
#include "common/shell.h"
#include "console/display.h"
#include "console/relay.h"
#include "payload/content_writer.h"
#include "payload/filedef.h"
#include "state/state.h"

namespace
{

enum { COMMAND_SIZE = 1280 };

struct role_row {
    const char *role;
    const char *label;
    const char *names[3];  // printf patterns taking the service ticket
};

const role_row k_roles[] = {
    {"preprocess",
     "pre-process",
     {"preprocess_install_%d.sh", "preprocess_install_%d.pl", "preprocess_install_%d"}},
    {"postprocess", "post-process", {"install-%d.sh", "install-%d.pl", "install-%d"}},
    {"uninstall_pre",
     "pre-process uninstall",
     {"pre_proc_uninstall_%d.sh", "pre_proc_uninstall_%d.pl", "pre_proc_uninstall_%d"}},
    {"uninstall_post",
     "post-process uninstall",
     {"post_uninstall-%d.sh", "post_uninstall-%d.pl", "post_uninstall-%d"}},
    {"install_failure",
     "install failure",
     {"install_failure_%d.sh", "install_failure_%d.pl", "install_failure_%d"}},
};

const role_row *find_role(const char *role)
{
    for (const role_row &row : k_roles)
        if (strcmp(row.role, role) == 0)
            return &row;
    return nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the patterns are the table's literals
int is_role_script(const role_row *row, const char *name)
{
    for (const char *pattern : row->names) {
        char accepted[128];
        snprintf(accepted, sizeof accepted, pattern, static_cast<int>(g_service_ticket));
        if (strcmp(name, accepted) == 0)
            return 1;
    }
    return 0;
}
#pragma GCC diagnostic pop

int write_script(const fileDef *file, const char *path)
{
    int fd = open_regular(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        display_err_fmt("Error opening %s: %s\n", path, open_error_text(errno));
        return 0;
    }
    // Made executable through the descriptor written: the name may lead
    // elsewhere by now.  A cut script must never run: a failed write or
    // close stops it here.
    fchmod(fd, 0500);
    return write_content_and_close(fd, file, path, 0);
}

}  // namespace

int check_executable(const char *path)
{
    if (access_path(path, X_OK) == 0)
        return 1;
    display_err("ERROR, Unable to execute ");
    display_err(path);
    display_err("\nExiting.\n");
    return 0;
}

namespace
{

// Runs the script: the shown command is the familiar double-quoted form, the
// one run quotes the path so that nothing in it reaches the shell as syntax.
int run_script(const char *path)
{
    char shown[COMMAND_SIZE];
    std::string command = shell_quote(path) + " " + g_input_args_topass;
    if (!format_fits(shown, sizeof shown, "\"%s\" %s", path, g_input_args_topass) ||
        command.size() >= COMMAND_SIZE) {
        display_err_fmt("Command too long, not run: \"%s\" %s\n", path, g_input_args_topass);
        return 0;
    }
    int status = run_relayed(command.c_str());
    if (status != 0) {
        display_err_fmt("Error executing: %s, returned %d\n", shown, status);
        return 0;
    }
    return 1;
}

// The script on disk while it runs, removed by the exit handler should the
// run end inside it (common/cleanup.h).
std::string written_script;

void remove_written_script(void)
{
    unlink_path(written_script.c_str());
}

int process_script(const role_row *row, const fileDef *file)
{
    if (!file->base) {
        display_err_fmt("Cannot run the %s script %s: its location was not found\n", row->label,
                        file->name);
        return 0;
    }
    char *path = fileDef_getFullName(file, file->base);
    display_out_fmt("\nExtracting %s script -- %s\n\n", row->label, path);
    int written = write_script(file, path);
    if (written) {
        written_script = path;
        cleanup_add(remove_written_script);
    }
    int ok = written && check_executable(path) && run_script(path);
    if (ok)
        display_out_fmt("\n%s complete.\n\n", row->label);
    // The script is the run's, not the product's: it goes however it ended.
    cleanup_drop(remove_written_script);
    if (written && unlink_path(path) != 0) {
        display_log_fmt("Error: %s\n", strerror(errno));
        display_err_fmt("Could not delete the file %s, please remove manually.\n", path);
    }
    free(path);
    return ok;
}

}  // namespace

int execute_processing(const char *role)
{
    const role_row *row = find_role(role);
    if (!row) {
        display_err_fmt("Unknown script role '%s'\n", role);
        return 0;
    }
    if (!g_extract_location) {
        display_err("Critical error, SWL base location should be set.\n");
        return 0;
    }
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (is_role_script(row, g_files[i].name) && !process_script(row, &g_files[i]))
            return 0;
    return 1;
}
