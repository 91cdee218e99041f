// The package-spec install: the patch's install script runs where the writer
// put it, between two listings of the host's packages.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/shell.h"
#include "console/display.h"
#include "console/relay.h"
#include "payload/filedef.h"
#include "plugins/scripts.h"
#include "product/patch_store.h"
#include "product/paths.h"
#include "state/state.h"

namespace
{

enum { COMMAND_SIZE = 1280 };

// Runs a command whose result is not examined; refuses one too long.
void run_ignored(const std::string &command)
{
    if (command.size() >= COMMAND_SIZE) {
        display_err_fmt("Command too long, not run: %s\n", command.c_str());
        return;
    }
    fflush(stdout);
    if (system(command.c_str()) != 0) {
        // A listing or difference that fails only leaves its file incomplete.
    }
}

std::string listing_path(const char *name)
{
    char *path = append_paths(g_pack_uninstall_dir, name);
    std::string result = path;
    free(path);
    return result;
}

int is_package_spec_script(const fileDef *file, const char *numbered_name)
{
    if (!file->plugin || strcmp(file->plugin, "INSTSPEC") != 0)
        return 0;
    const char *wanted = file->spec_install_sh ? "install.sh" : numbered_name;
    return strcmp(file->name, wanted) == 0;
}

// 0 when the shell could not run the script; its own status is not examined.
int run_spec_script(const fileDef *file)
{
    if (!file->base) {
        display_err_fmt("Cannot run the package-spec script %s: its location was not found\n",
                        file->name);
        exit(1);
    }
    char *path = fileDef_getFullName(file, file->base);
    if (!check_executable(path))
        exit(1);
    std::string shown = std::string(path) + " " + g_input_args_topass;
    std::string command = shell_quote(path) + " " + g_input_args_topass;
    free(path);
    if (command.size() >= COMMAND_SIZE) {
        display_err_fmt("Command too long, not run: %s\n", shown.c_str());
        return 0;
    }
    if (run_relayed(command.c_str()) == -1) {
        display_err_fmt("Error executing: %s\n", shown.c_str());
        return 0;
    }
    return 1;
}

}  // namespace

int execute_rpm_install(void)
{
    if (!g_extract_location) {
        display_err("Critical error, SWL base location should be set.\n");
        exit(1);
    }
    char numbered_name[64];
    snprintf(numbered_name, sizeof numbered_name, "install-%d.pl",
             static_cast<int>(g_service_ticket));
    std::string before = shell_quote(listing_path("pre-RPM-List.out").c_str());
    std::string after = shell_quote(listing_path("post-RPM-List.out").c_str());
    std::string diff = shell_quote(listing_path("diff-RPM-List.out").c_str());
    run_ignored("/bin/rpm -qa > " + before);
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (is_package_spec_script(&g_files[i], numbered_name) && !run_spec_script(&g_files[i]))
            return 0;
    run_ignored("/bin/rpm -qa > " + after);
    run_ignored("/usr/bin/diff -u " + before + " " + after + " > " + diff);
    return 1;
}
