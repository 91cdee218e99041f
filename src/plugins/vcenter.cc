#include "plugins/vcenter.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/shell.h"
#include "console/display.h"
#include "plugins/scripts.h"
#include "product/paths.h"

static const char k_service_script[] = "/etc/init.d/swvcplugin";

int vcenter_plugin_processing(const char *option)
{
    int starts = strstr(option, "start") != nullptr;
    int stops = strstr(option, "stop") != nullptr;
    if (!starts && !stops) {
        display_err_fmt("Invalid option provided to plugin '%s'\n", option);
        return 0;
    }
    if (!check_executable(k_service_script))
        return 0;
    display_out("\n");
    // The option is shown as given but handed to the shell as one word.
    std::string shown = std::string(k_service_script) + " " + option;
    std::string command = std::string(k_service_script) + " " + shell_quote(option);
    fflush(stdout);  // our text comes before the script's
    if (system(command.c_str()) == -1) {
        display_err_fmt("Error executing: '%s'\n", shown.c_str());
        return 0;
    }
    if (stops)
        display_out_fmt("\nStopping Stashwell plugin for vCenter service complete: %s.\n\n",
                        shown.c_str());
    else
        display_out_fmt("\nRestarting Stashwell plugin for vCenter service complete: %s.\n\n",
                        shown.c_str());
    display_out("\n");
    return 1;
}

int remove_unpacked_war_dir(const char *path, const fileDef *file)
{
    if (!strstr(file->name, ".war"))
        return 1;
    char *dir = drop_file_name_extension(path);
    // Nothing to cut (an archive named ".war"): the path is the file just
    // written, which must never be removed.
    if (strcmp(dir, path) == 0) {
        free(dir);
        return 1;
    }
    std::string command = "/bin/rm -rf " + shell_quote(dir);
    fflush(stdout);
    int ok = system(command.c_str()) == 0;
    if (!ok)
        display_err_fmt("Failed to remove %s.  Must remove manually then stop and start the "
                        "TELVswvcPlugin service.\n",
                        dir);
    free(dir);
    return ok;
}
