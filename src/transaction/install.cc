#include "transaction/install.h"

#include <cstdlib>
#include <unistd.h>

#include "common/interrupt.h"
#include "console/display.h"
#include "payload/filedef.h"
#include "plugins/dispatch.h"
#include "plugins/scripts.h"
#include "plugins/vcenter.h"
#include "product/patch_store.h"
#include "product/version_gate.h"
#include "state/state.h"
#include "transaction/backup.h"
#include "transaction/file_checks.h"
#include "transaction/file_utils.h"
#include "transaction/journal.h"
#include "transaction/process_gate.h"
#include "transaction/record.h"
#include "transaction/writer.h"

namespace
{

int features_fit(void)
{
    if (execute_plugin_version_check())
        return 1;
    display_err("Can not verify feature versions, cannot continue.\n");
    return 0;
}

// Steps before anything changes: the gates.
int gates_pass(void)
{
    if (!check_swl_version() || !features_fit())
        return 0;
    if (!(g_app || g_vcenter || g_swladdin || g_cofferapp) &&
        !check_service_state(g_services_state))
        return 0;
    return check_existing_files();
}

// Opens a guarded stretch for its scope: stopping signals are noted, and
// the installation undoes its changes at its next safe point.
struct guarded_stretch {
    guarded_stretch() { guard_begin(); }
    ~guarded_stretch() { guard_end(); }
    guarded_stretch(const guarded_stretch &) = delete;
    guarded_stretch &operator=(const guarded_stretch &) = delete;
};

// A noted signal is taken here; the caller undoes the installation.
int signal_taken(void)
{
    int signo = interrupted();
    if (!signo)
        return 0;
    display_err_fmt("\nReceived %s: undoing the installation.\n", signal_name(signo));
    take_interruption();
    return 1;
}

// A rollback that succeeded leaves nothing to recover; one that failed keeps
// the journal, so the next run finishes it.
int rolled_back(void)
{
    rollback_result result = rollback_install();
    if (result == ROLLBACK_FAILED) {
        display_err("There was an error rolling back failed HFX installation.\n");
        return 0;
    }
    if (result == ROLLBACK_FILES_LEFT || !journal_discard_after_cleanup()) {
        journal_stays(k_removes_saved_files);
        return 0;
    }
    return 1;
}

int roll_back_after_failed_write(void)
{
    take_interruption();  // the writer said where the signal stopped it
    display_err("There was an error during HFX installation!\n");
    display_err("Rolling back changes that were made.\n");
    rolled_back();
    return NOT_INSTALLED;
}

// The product keeps what was written and no rollback is attempted: the
// journal says the work is complete, so no later run undoes it.
int left_as_is(void)
{
    journal_commit();
    return FAILED_NO_ROLLBACK;
}

// Undoes a recorded installation: record line, then files.
int undo_recorded_installation(void)
{
    if (!record_hfx_uninstallation()) {
        display_err("Error removing HFX installation record.  Rollback not attempted.\n");
        return left_as_is();
    }
    if (g_vcenter && !vcenter_plugin_processing("stop")) {
        display_err("Error stopping vcenter.  Rollback not attempted.\n");
        return left_as_is();
    }
    rolled_back();
    if (g_vcenter)
        vcenter_plugin_processing("start");
    return NOT_INSTALLED;
}

// The post-install script failed: undo the installation where that is safe.
int post_process_failed(void)
{
    if (g_spec)
        return left_as_is();
    display_err("Due to post-processing failure, rolling back changes that were made.\n");
    return undo_recorded_installation();
}

// A stopping signal once the record holds the patch (said by signal_taken).
int stopped_after_recording(void)
{
    return g_spec ? left_as_is() : undo_recorded_installation();
}

// A record that failed after its new version was renamed into place (its
// directory not flushed) holds the line all the same: the line is taken
// out again before the files are rolled back.
int roll_back_after_failed_record(void)
{
    if (record_lists_patch() != RECORD_LISTED)
        return roll_back_after_failed_write();
    take_interruption();
    display_err("There was an error during HFX installation!\n");
    display_err("Rolling back changes that were made.\n");
    return undo_recorded_installation();
}

// Steps after a complete write: package-spec install, record, service.  A
// package-spec install cannot be undone, so the work counts as complete
// from there on.
int commit(void)
{
    if (g_spec) {
        journal_commit();
        if (!execute_rpm_install()) {
            display_err("Failed to install HFX\n");
            return FAILED_NO_ROLLBACK;
        }
    }
    if (!appliance_kind()) {
        if (!journal_phase_to(PHASE_RECORDING))
            return roll_back_after_failed_write();
        // Installed without its line, the patch could never be uninstalled
        // by the record's word: it is rolled back instead.
        if (!record_hfx_installation())
            return roll_back_after_failed_record();
    }
    if (g_vcenter && !vcenter_plugin_processing("start"))
        return left_as_is();
    return INSTALLED;
}

int run_post_install_script(void)
{
    display_out("\nStarting post-processing.\n");
    int ok = execute_processing("postprocess");
    if (signal_taken())
        return stopped_after_recording();
    if (!ok)
        return post_process_failed();
    journal_commit();
    return INSTALLED;
}

// Backup, writing, record and post-install script, under the journal.
int change_product(const char *self_path)
{
    if (!journal_begin_install())
        return NOT_INSTALLED;
    // Both failures may have removed saved copies of this run.
    if (!create_uninstall_files(self_path)) {
        journal_discard_after_cleanup();
        return NOT_INSTALLED;
    }
    if (!journal_note_targets()) {
        if (!delete_uninstall_files() || !journal_discard_after_cleanup())
            journal_stays(k_removes_saved_files);
        return NOT_INSTALLED;
    }
    // A service that cannot be stopped ends the run before anything is
    // written; the saved copies stay, as documented for that case.
    if (g_vcenter && !vcenter_plugin_processing("stop")) {
        journal_discard();
        return NOT_INSTALLED;
    }
    if (!extract_all_files() || signal_taken())
        return roll_back_after_failed_write();
    int committed = commit();
    if (committed != INSTALLED)
        return committed;
    if (signal_taken())
        return stopped_after_recording();
    display_out("\nInstallation complete.\n\n");
    if (!g_post_process) {
        journal_commit();
        return INSTALLED;
    }
    return run_post_install_script();
}

}  // namespace

int install(const char *self_path)
{
    if (!gates_pass())
        return NOT_INSTALLED;
    // Made without following a link below the root.
    int backup_dir = open_store_dir(g_pack_uninstall_dir, 1);
    if (backup_dir >= 0)
        close(backup_dir);
    guarded_stretch guard;
    return change_product(self_path);
}

int sys_checker(void)
{
    if (!check_swl_version() || !features_fit())
        return 1;
    // The vCenter plug-in is gated here, unlike during installation.
    if (!(g_app || g_swladdin || g_cofferapp) && !check_service_state(g_services_state)) {
        display_err("We failed check service state\n");
        return 1;
    }
    if (check_existing_files())
        return 0;
    display_err("\nBig Failure in check existing files \n");
    return 1;
}

// An entry whose feature was not found has no install base: it is listed by
// its directory and name, marked as not located.
int hfx_files(void)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (!file->base) {
            display_out_fmt("%s/%s (install location not found)\n", file->dir, file->name);
            continue;
        }
        char *path = fileDef_getFullName(file, file->base);
        display_out(path);
        display_out("\n");
        free(path);
    }
    return 1;
}
