// -status and -verify: what a wrapper asks of a host, answered from the
// installer's own rules (the record's, the journal's, the table's).
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/checked.h"
#include "common/root_walk.h"
#include "console/directories.h"
#include "console/display.h"
#include "driver/driver.h"
#include "payload/payload.h"
#include "plugins/dispatch.h"
#include "product/patch_store.h"
#include "state/state.h"
#include "transaction/journal.h"
#include "transaction/record.h"
#include "transaction/verify.h"

namespace
{

// The patch's state; each value is the exit status of -status.
enum patch_state {
    STATE_INSTALLED = 0,
    STATE_NOT_INSTALLED = 1,
    STATE_INTERRUPTED = 2,
    STATE_UNREADABLE = 255,
};

const char *const k_state_words[] = {"installed", "not-installed", "interrupted"};

enum { MAX_ROOT_LENGTH = 1024 };

// The root as given (or the default), settled without a question.
int settle_root_quietly(void)
{
    if (!g_extract_location_tmp)
        g_extract_location_tmp = get_default_extract_location();
    g_extract_location = xstrdup(g_extract_location_tmp);
    remove_end_pathseparator();
    set_protected_root(g_extract_location);
    if (strlen(g_extract_location) > MAX_ROOT_LENGTH) {
        display_err("\nExtract location is too long, exiting for safety");
        return 0;
    }
    return 1;
}

// Appliance patches keep no record line: an installed one has its saved
// originals in its backup directory.
bool saved_originals_present(void)
{
    struct stat st;
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (!g_files[i].skip && stat_in_store(backup_path(g_files[i].name).c_str(), &st) == 0)
            return true;
    return false;
}

// The patch's state by the installer's own rules: a journal of a run that
// began and did not complete, else the record's line (an identifier not
// followed by a digit).  STATE_UNREADABLE after saying why the record
// cannot be read.
patch_state state_of_patch(void)
{
    journal_state journal;
    read_result found = journal_read(&journal);
    if (found == READ_FAILED ||
        (found == READ_DONE && journal.began && journal.phase != PHASE_COMMITTED))
        return STATE_INTERRUPTED;
    if (appliance_kind())  // no record: the saved originals tell
        return saved_originals_present() ? STATE_INSTALLED : STATE_NOT_INSTALLED;
    record_listing listing = record_lists_patch();
    if (listing == RECORD_UNREADABLE) {
        display_err_fmt("\nCannot read %s: %s\n", g_pack_summary_file, strerror(errno));
        return STATE_UNREADABLE;
    }
    return listing == RECORD_LISTED ? STATE_INSTALLED : STATE_NOT_INSTALLED;
}

// Every patch the record holds, one "recorded" line each, so that a wrapper
// learns the whole record from the one program that reads it safely.
void show_recorded_lines(void)
{
    std::string text;
    if (record_read(&text) != READ_DONE)
        return;
    for (const std::string &line : record_lines(text))
        if (!line.empty())
            display_out_fmt("recorded %s\n", line.c_str());
}

}  // namespace

int run_wrapper_mode(void)
{
    if (!settle_root_quietly())
        return 1;
    setup_paths();  // ends the run with status 255 when the version cannot be read
    if (!execute_plugin_path_detection())
        return 1;
    patch_state state = state_of_patch();
    if (state == STATE_UNREADABLE)
        return state;
    if (g_status) {
        display_out_fmt("record %s\nstate %s\n", product_id_text().c_str(), k_state_words[state]);
        show_recorded_lines();
        return state;
    }
    if (state != STATE_INSTALLED) {
        display_err_fmt("\n%s is %s under %s: there is nothing to verify.\n",
                        product_id_text().c_str(),
                        state == STATE_INTERRUPTED ? "not settled (an interrupted run is pending)"
                                                   : "not installed",
                        g_extract_location);
        return 1;
    }
    return verify_installed_files() ? 0 : 1;
}
