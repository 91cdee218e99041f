#include "transaction/uninstall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/interrupt.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/crc.h"
#include "payload/filedef.h"
#include "plugins/scripts.h"
#include "plugins/vcenter.h"
#include "product/patch_store.h"
#include "product/version_gate.h"
#include "state/state.h"
#include "transaction/file_utils.h"
#include "transaction/journal.h"
#include "transaction/process_gate.h"
#include "transaction/record.h"

namespace
{

enum verdict { NEXT_ENTRY, CHECK_FILE, REFUSE };

// State of one uninstall run.
struct run_state {
    const char *saved_dir;
    int missing_copy;    // an accepted entry has no readable saved copy
    int restore_failed;  // a file was not restored or removed
    int result;          // 0 clean, 1 otherwise
};

std::string saved_path(const run_state *run, const fileDef *file)
{
    return std::string(run->saved_dir) + "/" + file->name;
}

int pre_checks(const char *saved_dir)
{
    if (access(saved_dir, R_OK) != 0) {
        display_err_fmt("\nCannot uninstall, saved files for this hfx do not exist at %s.\n",
                        saved_dir);
        return 0;
    }
    if ((g_on_appliance || g_cofferapp) && !check_swl_version())
        return 0;
    if (!(g_app || g_vcenter || g_swladdin || g_cofferapp) &&
        !check_service_state(g_services_state))
        return 0;
    if (g_spec) {
        display_err("\nUninstalling this HFX is not supported.\n");
        return 0;
    }
    return 1;
}

void not_installed_skip(fileDef *file, const char *installed)
{
    display_out_fmt("Cannot access destination file %s for uninstall, continuing since this file "
                    "was not installed.\n",
                    installed);
    file->skip = 1;
}

// A forced run goes on past a missing copy; interactive or not, it says so.
verdict continue_forced(run_state *run)
{
    display_out("If this file was created by this installer with the '-create' option it is safe "
                "to proceed.\n");
    display_out("Continuing due to force option.\n");
    run->missing_copy = 1;
    return CHECK_FILE;
}

verdict missing_saved_copy(run_state *run, fileDef *file, const std::string &saved,
                           const char *installed)
{
    display_out_fmt("\nCannot read source file %s for uninstall\n", saved.c_str());
    if (file->create || g_on_appliance || g_cofferapp) {
        display_out_fmt("File %s will be removed.\n", installed);
        run->missing_copy = 1;
        return CHECK_FILE;
    }
    if (access_path(installed, F_OK) != 0 && file->optional) {
        not_installed_skip(file, installed);
        return NEXT_ENTRY;
    }
    if (g_force)
        return continue_forced(run);
    if (!unattended()) {
        if (confirm("\nProceed?")) {
            run->missing_copy = 1;
            return CHECK_FILE;
        }
        display_err("\nExiting uninstallation..HFX might have been uninstalled already\n");
        return REFUSE;
    }
    display_out("If this file was created by this installer with the '-create' option it is safe "
                "to proceed.\n");
    display_err("\nExiting uninstallation..HFX might have been uninstalled already\nRe-run with "
                "force option to continue, if you believe it is safe to proceed.\n");
    return REFUSE;
}

// The checksum of the file `fd` opened (closed here), or 0 (unknown,
// matches anything) when a read fails; 0 with *error set when it could not
// be opened.
int file_checksum(int fd, uint32_t *sum, int *error)
{
    if (fd < 0) {
        *error = errno;
        return 0;
    }
    *sum = cksum_fd(fd);
    close(fd);
    return 1;
}

void mismatch(const char *installed, uint32_t sum, const fileDef *file)
{
    display_err_fmt("Checksum mismatch. HFX installer and installed file do not match.\n File "
                    "checksum at %s: %u, Expected checksum: %u\n",
                    installed, sum, file->checksum);
}

// The installed file is the patch's, or the saved original of a failed
// installation.
verdict compare_checksums(const run_state *run, const fileDef *file, const std::string &saved,
                          const char *installed)
{
    uint32_t sum = 0, saved_sum = 0;
    int error = 0;
    if (!file_checksum(open_regular(installed, O_RDONLY), &sum, &error)) {
        display_err_fmt("Cannot read destination file %s for uninstall: %s\n", installed,
                        open_error_text(error));
        return REFUSE;
    }
    if (checksums_match(sum, file->checksum))
        return NEXT_ENTRY;
    if (run->missing_copy) {
        mismatch(installed, sum, file);
        return REFUSE;
    }
    if (!file_checksum(open_in_store(saved.c_str(), O_RDONLY), &saved_sum, &error)) {
        mismatch(installed, sum, file);
        display_err_fmt("Error opening %s: %s\n", saved.c_str(), open_error_text(error));
        return REFUSE;
    }
    if (saved_sum != sum) {
        mismatch(installed, sum, file);
        display_err_fmt(
            "Saved binary and installed binary are not the same either.\n File checksum: "
            "%u, Saved file checksum: %u\n",
            sum, saved_sum);
        return REFUSE;
    }
    display_out_fmt("Checksums of HFX installer and installed file do not match.\n File checksum: "
                    "%u, Expected checksum: %u\nHowever the file in the saved directory does "
                    "match,\n indicating we are recovering from a failed install.\n",
                    sum, file->checksum);
    return NEXT_ENTRY;
}

verdict verify_entry(run_state *run, fileDef *file)
{
    std::string saved = saved_path(run, file);
    char *installed = fileDef_getFullName(file, file->base);
    verdict result = CHECK_FILE;
    if (access_in_store(saved.c_str(), R_OK) != 0)
        result = missing_saved_copy(run, file, saved, installed);
    if (result == CHECK_FILE && access_path(installed, W_OK) != 0) {
        if (file->optional) {
            not_installed_skip(file, installed);
            result = NEXT_ENTRY;
        } else {
            int error = errno;
            display_log_fmt("Error: %s\n", open_error_text(error));
            if (error == k_link_outside)
                display_err_fmt("\nRefusing %s: %s\n", installed, open_error_text(error));
            display_err_fmt("Cannot write destination file %s for uninstall\n", installed);
            result = REFUSE;
        }
    }
    if (result == CHECK_FILE)
        result = compare_checksums(run, file, saved, installed);
    free(installed);
    return result;
}

// Only a copy known to be missing makes the file one the patch created: a
// copy that cannot be looked at goes to the copy, which fails and keeps the
// saved files.
bool created_by_patch(const run_state *run, const fileDef *file)
{
    return run->missing_copy && access_in_store(saved_path(run, file).c_str(), F_OK) != 0 &&
           errno == ENOENT;
}

// `reason` is the system's (errno), or null when the failed step said it.
void restore_failed(run_state *run, const char *words, const char *reason)
{
    display_err(words);
    if (reason)
        display_err_fmt("  The reason: %s.\n", reason);
    run->restore_failed = run->result = 1;
}

void restore_entry(run_state *run, const fileDef *file, bool created)
{
    std::string saved = saved_path(run, file);
    char *installed = fileDef_getFullName(file, file->base);
    display_out_fmt("       %s\n", installed);  // one log write a file
    if (created) {
        if (unlink_path(installed) != 0)
            restore_failed(run, "ERROR, removing created file. Uninstall has failed\n",
                           open_error_text(errno));
    } else if (!copy_file_how(saved.c_str(), installed, COPY_FROM_STORE | COPY_KEEP_TIMES,
                              nullptr)) {
        restore_failed(run, "ERROR, copying file. Uninstall has failed\n", nullptr);
    } else if (g_vcenter && !remove_unpacked_war_dir(installed, file)) {
        run->result = 1;
    }
    free(installed);
}

// The files the patch created go first: on a full disk the originals grow
// back into the room they free.
void restore_entries(run_state *run)
{
    std::vector<char> created(g_nFiles);
    for (uint64_t i = 0; i < g_nFiles; i++)
        created[i] = !g_files[i].skip && created_by_patch(run, &g_files[i]);
    for (char removal : {1, 0})
        for (uint64_t i = 0; i < g_nFiles; i++)
            if (!g_files[i].skip && created[i] == removal)
                restore_entry(run, &g_files[i], removal);
    if (run->restore_failed)
        journal_stays("finishes the uninstallation once the cause above is mended");
}

// 1 when the record line and the saved files went; otherwise the journal
// must stay for the next run to finish the work.
int update_record(run_state *run)
{
    if (!record_hfx_uninstallation()) {
        display_err_fmt("Updating %s file failed. Not deleting saved files.\n", "pack.summary");
        journal_stays("removes the patch's line from pack.summary and the saved files");
        run->result = 1;
        return 0;
    } else if (run->restore_failed) {
        display_out_fmt("\nNot deleting saved files at %s\n", run->saved_dir);
    } else {
        display_out("\nCleaning up the uninstallation files\n");
        if (!delete_uninstall_files()) {
            journal_stays(k_removes_saved_files);
            run->result = 1;
            return 0;
        }
    }
    return 1;
}

// The restored files must be on disk before the saved copies may go.
void flush_restored(run_state *run)
{
    if (run->restore_failed)
        return;
    if (!flush_backup_and_destinations() || !journal_phase_to(PHASE_RESTORED)) {
        display_err("Cannot flush the restored files to disk.\n");
        run->restore_failed = run->result = 1;
    }
}

// Whatever is not complete stays in the journal for the next run to finish.
void settle_journal(run_state *run, int record_updated)
{
    if (run->restore_failed || !record_updated)
        return;
    if (sync_store_dir(run->saved_dir)) {
        journal_commit();
        return;
    }
    display_err_fmt("Cannot flush %s to disk: %s\n", run->saved_dir, strerror(errno));
    journal_stays(k_removes_saved_files);
    run->result = 1;
}

int restore_all(run_state *run)
{
    if (g_vcenter && !vcenter_plugin_processing("stop"))
        return 1;
    if (!journal_begin_uninstall(run->missing_copy)) {
        // Nothing was changed: the service runs again, as before the run.
        if (g_vcenter)
            vcenter_plugin_processing("start");
        return 1;
    }
    display_out("\nUninstalling:\n");
    restore_entries(run);
    flush_restored(run);
    settle_journal(run, update_record(run));
    if (g_post_proc_uninstall) {
        display_out("\nStarting post-process uninstall.\n");
        if (!execute_processing("uninstall_post"))
            return 1;
    }
    if (g_vcenter && !vcenter_plugin_processing("start"))
        return 1;
    display_out("\nUninstallation complete.\n\n");
    return run->result;
}

// A stopping signal during the checks ends the run before anything
// changes; once files are restored the uninstallation goes to its end, and
// the run then ends as usual, with its status, its output and its log
// whole: dying by the signal then would lose all three.
int checked_and_restored(const char *saved_dir)
{
    // The refusals' own advice ("Re-run with force") would fail on a patch
    // that is not installed: the record's answer is added.
    if (!pre_checks(saved_dir)) {
        tell_if_not_installed();
        return 1;
    }
    run_state run = {saved_dir, 0, 0, 0};
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (int signo = interrupted()) {
            display_err_fmt("\nReceived %s: the uninstallation stopped before anything changed.\n",
                            signal_name(signo));
            take_interruption();
            return 1;
        }
        if (g_files[i].skip)
            continue;
        if (verify_entry(&run, &g_files[i]) == REFUSE) {
            tell_if_not_installed();
            return 1;
        }
    }
    int result = restore_all(&run);
    if (int signo = interrupted()) {
        display_err_fmt("\nReceived %s during the uninstallation: it was finished first.\n",
                        signal_name(signo));
        take_interruption();
    }
    return result;
}

}  // namespace

int uninstall(const char *saved_dir)
{
    // The stretch is not closed: the run ends with this step, and a signal
    // from here on, even while the output is flushed at exit, is only noted.
    guard_begin();
    return checked_and_restored(saved_dir);
}
