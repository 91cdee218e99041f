/*
 * Decides whether installing may go on, given what is running: it runs the lister found under the
 * extract location with "-a", reads its output line by line through a pipe, and records which
 * listed lines name a payload file and whether any non-ignored line appeared at all. The decision
 * then refuses outright when a payload file is running, and otherwise asks, refuses or proceeds
 * according to the state, unattended mode and system-check mode.
 */
#include "transaction/process_gate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/shell.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/payload.h"
#include "state/state.h"

namespace
{

// fgets splits a longer line into pieces of at most 1279 characters, and each piece is matched and
// echoed as a line of its own.
enum { LISTER_LINE_SIZE = 1280 };

const char k_lister[] = "/stashwell/bin/swps";

// What the listing showed.  The running-files list grows as needed, so every
// matching line is reported, however many there are.
struct listing {
    std::string running_files;
    int payload_running = 0;
    int service_running = 0;
};

void match_payload_files(const char *line, listing *seen)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (file->skip)
            continue;
        // The leading slash keeps a match at a path component boundary: the name "lib/x.so"
        // matches "/opt/lib/x.so" but not "/opt/mylib/x.so". A name is appended once per matching
        // line, so it can be listed several times.
        std::string slash_name = std::string("/") + file->name;
        if (strstr(line, slash_name.c_str())) {
            seen->running_files += file->name;
            seen->running_files += "\n";
            seen->payload_running = 1;
        }
    }
}

// Reads the lister's output; 0 when it could not be started.
int read_listing(const std::string &lister, int16_t state, listing *seen)
{
    std::string command = shell_quote(lister.c_str()) + " -a";
    fflush(stdout);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        display_err_fmt("Error calling popen().  errno = %d: %s.\n", errno, strerror(errno));
        return 0;
    }
    // The listing is shown only in states 0 and 1; the matching below happens in every state.
    if (state == 0 || state == 1)
        display_out("\nThe following processes are running:\n");
    char line[LISTER_LINE_SIZE];
    while (fgets(line, sizeof line, pipe)) {
        if (ignore_swps_line(line))
            continue;
        match_payload_files(line, seen);
        // Any line that survives the filter counts as a running service, whether or not it matched
        // a payload file.
        seen->service_running = 1;
        if (state == 0 || state == 1)
            display_out(line);
    }
    pclose(pipe);
    return 1;
}

int services_running_when_none_should(void)
{
    display_err("\nThe installer has detected services are running when none should be.\n");
    if (g_system_check)
        return 1;
    if (unattended()) {
        display_err("Re-run with force option to continue, or stop processes and re-run "
                    "hfxinstaller.\n");
        return 0;
    }
    if (g_preprocess)
        return 0;
    // Answering yes means exiting to stop the services, so a yes gives 0 and a no lets the run go
    // on.
    return !confirm("Do you want to exit the installation to shut down services?");
}

int decide(int16_t state, const listing &seen)
{
    if (seen.payload_running) {
        display_err(
            "\nInstallation cannot continue because the following are currently running:\n");
        display_err(seen.running_files.c_str());
        display_err("\nThese services cannot be running in order to successfully install this "
                    "HFX.\nExiting...\n");
        return 0;
    }
    // In state 1, running services are expected and the user only confirms that the list fits; in
    // other states they are unexpected.
    if (state == 1 && seen.service_running) {
        if (unattended()) {
            display_err("Stashwell processes are running.  Confirm the process list is consistent "
                        "with the Readme notes and run hfxinstaller again with force option, or "
                        "stop processes and re-run hfxinstaller.\n");
            return 0;
        }
        return confirm("\nIs this process listing consistent with the Readme notes and "
                       "deliverables? ");
    }
    if (seen.service_running)
        return services_running_when_none_should();
    display_out("No Stashwell processes are running. Proceeding.\n");
    return 1;
}

}  // namespace

int check_service_state(int16_t state)
{
    // Force and state 2 pass without running the lister at all.
    if (g_force == 1 || state == 2)
        return 1;
    std::string lister = std::string(g_extract_location) + k_lister;
    if (access(lister.c_str(), X_OK) != 0) {
        display_err_fmt("Cannot access %s\n", lister.c_str());
        return 0;
    }
    listing seen;
    if (!read_listing(lister, state, &seen))
        return 0;
    return decide(state, seen);
}

int ignore_swps_line(const char *line)
{
    // Skips header and separator lines, blank lines, and lines that begin with "SW " or "DM " or
    // end with " SW" or " DM".
    return strncmp(line, "SW ", 3) == 0 || strncmp(line, "DM ", 3) == 0 ||
           strncmp(line, "------------", 12) == 0 || line[0] == '\n' || StrEndsWith(line, " SW") ||
           StrEndsWith(line, " DM");
}

int StrEndsWith(const char *text, const char *suffix)
{
    if (!text || !suffix)
        return 0;
    size_t n = strlen(text);
    // One trailing newline, as fgets leaves it, is ignored, so "x SW\n" ends with " SW".
    if (n > 0 && text[n - 1] == '\n')
        n--;
    size_t m = strlen(suffix);
    if (n < m)
        return 0;
    return strncmp(text + n - m, suffix, m) == 0;
}
