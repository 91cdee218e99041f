#include "transaction/backup.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "common/cleanup.h"
#include "common/fd_io.h"
#include "common/interrupt.h"
#include "common/safe_open.h"
#include "console/directories.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/filedef.h"
#include "product/patch_store.h"
#include "state/state.h"
#include "transaction/file_utils.h"

namespace
{

int clean_up_backup(void)
{
    display_err_fmt("Uninstall files failed to be created, it's not safe to continue\n"
                    "Cleaning up uninstall files at %s\n",
                    g_pack_uninstall_dir);
    if (dir_cleanup(g_pack_uninstall_dir))
        display_err("Clean up complete\n");
    else
        display_err_fmt("\nCould not clean up the uninstall files created for this installation at "
                        "%s, please remove manually.\n",
                        g_pack_uninstall_dir);
    return 0;
}

int cleanup_after_failed_copy(const fileDef *file)
{
    display_err_fmt("Error copying %s to backup directory\n", file->name);
    return clean_up_backup();
}

// Saved copies made by this run: only these may go when it stops early.
std::vector<std::string> saved_by_this_run;

// A stopping signal while originals are saved: nothing was written yet, and
// only this run's copies are removed (an older saved copy may be the only
// original of an earlier installation).
int cleanup_after_signal(void)
{
    display_err_fmt("\nReceived %s while saving the originals; nothing was written.\n",
                    signal_name(interrupted()));
    take_interruption();
    for (const std::string &saved : saved_by_this_run)
        if (unlink_in_store(saved.c_str()) != 0)
            display_err_fmt("Could not delete the file %s, please remove manually.\n",
                            saved.c_str());
    saved_by_this_run.clear();
    return 0;
}

void note_uncopied(fileDef *file, const char *destination, int destination_exists)
{
    if (destination_exists) {
        display_out_fmt("Skipping creation of backup file for %s, file is being installed in "
                        "multiple locations and already created backup copy.\n",
                        destination);
    } else if (file->optional) {
        display_out_fmt("Skipping creation of backup file for %s, file not required.\n",
                        destination);
        file->skip = 1;
    } else if (g_create || file->create) {
        display_out_fmt("Skipping creation of backup file for %s, file is being created.\n",
                        destination);
        file->created = 1;
    }
}

// Saves one entry's original.  `named_before`: an earlier entry of the table
// has the same name, so this is a further location of a file installed in
// several places, sharing that entry's slot.  1 to go on, 0 when the
// installation stops.
int save_original(uint64_t index, int named_before)
{
    fileDef *file = &g_files[index];
    char *destination = fileDef_getFullName(file, file->base);
    std::string saved = backup_path(file->name);
    int duplicate = 0;
    int ok = 1;
    if (dir_exists(saved.c_str())) {
        duplicate = named_before;
        if (!duplicate) {
            display_err_fmt("\nThe file '%s' was not expected to exist at %s\n", file->name,
                            g_pack_uninstall_dir);
            display_err(
                "\nThis HFX was previously installed some time in the past.  It may have been "
                "overwritten by another HFX or a product re-install.  Please contact Support "
                "for assistance.\n");
            ok = 0;
        }
    }
    // Followed through links: a replaced link loop counts as missing.
    struct stat st;
    int destination_exists = stat_path(destination, &st) == 0;
    if (ok && destination_exists && !duplicate) {
        if (copy_file_how(destination, saved.c_str(), COPY_TO_STORE | COPY_KEEP_TIMES, nullptr)) {
            saved_by_this_run.push_back(saved);
        } else {
            ok = cleanup_after_failed_copy(file);
        }
    } else if (ok) {
        note_uncopied(file, destination, destination_exists);
    }
    free(destination);
    return ok;
}

int exit_steps(void)
{
    display_err("\nThis installer is exiting now\n");
    if (!dir_cleanup(g_pack_uninstall_dir)) {
        display_err("\nUnable to cleanup backup directory:\n");
        display_err(g_pack_uninstall_dir);
        display_err("\nPlease remove files or future installation attempts will fail.\n");
    }
    return 0;
}

// Beyond the two string comparisons, the same device and inode also mean the
// target is the running installer.
int is_running_installer(const char *self_path, const std::string &target)
{
    const char *slash = strrchr(self_path, '/');
    const char *component = slash ? slash + 1 : self_path;
    // The install sequence made sure the current directory exists; should
    // it vanish since, only the other comparisons are left.
    char cwd[PATH_BUFF_SIZE];
    if (target == self_path ||
        (getcwd(cwd, sizeof cwd) && target == std::string(cwd) + "/" + component))
        return 1;
    struct stat self, other;
    return stat(self_path, &self) == 0 && stat(target.c_str(), &other) == 0 &&
           same_inode(self, other);
}

// The slot of a saved original belongs to the table: an installer started
// under the name of one of the patch's files must never take it, or the
// uninstallation would put the installer into the product.
int is_table_name(const char *component)
{
    for (uint64_t i = 0; i < g_nFiles; i++)
        if (strcmp(g_files[i].name, component) == 0)
            return 1;
    return 0;
}

// The installer copy being made, removed by the exit handler should the run
// end half-way through it (common/cleanup.h): a cut copy would be offered
// as the program for the uninstallation.
std::string copy_in_progress;
int copy_opened;  // set by the copy once it opened the target: only then is it this run's

void remove_partial_copy(void)
{
    if (copy_opened)
        unlink_in_store(copy_in_progress.c_str());
}

// Copies the installer; 0 when no complete copy was made.  Only a copy that
// this run opened is removed again, never an earlier installer copy.
int copy_self(const char *self_path, const std::string &target)
{
    const char *component = target.c_str() + strlen(g_pack_uninstall_dir) + 1;
    if (is_table_name(component)) {
        display_err_fmt("\nWarning: The installer is named like the file %s of this HFX: the saved "
                        "copy of that file is not overwritten.\n",
                        component);
        return 0;
    }
    if (is_running_installer(self_path, target))
        display_err("\nWarning: Installer is trying to overwrite itself\n");
    copy_in_progress = target;
    cleanup_add(remove_partial_copy);
    int copied = copy_file_how(self_path, target.c_str(), COPY_TO_STORE, &copy_opened);
    cleanup_drop(remove_partial_copy);
    int opened = copy_opened;
    copy_opened = 0;
    if (copied) {
        int copy = open_in_store(target.c_str(), O_RDONLY);
        if (copy >= 0) {
            fchmod(copy, 0500);
            close(copy);
        }
        return 1;
    }
    // A copy cut short by a full disk would later be offered as the program
    // for the uninstallation; cleanups keep every "hfxinstaller" file.
    if (opened)
        unlink_in_store(target.c_str());
    return 0;
}

int copy_installer(const char *self_path)
{
    std::string target = installer_copy_path(self_path);
    if (copy_self(self_path, target))
        return 1;
    display_err_fmt("\nWarning: Failed to copy this install program to backup directory:\n%s\n\n"
                    "This is used for easier uninstallation of the HFX.\n"
                    "The HFX may still be uninstalled via any copy of this program.\n"
                    "This is only a warning and does not affect the installation of the actual "
                    "HFXs.\n",
                    g_pack_uninstall_dir);
    if (unattended()) {
        if (g_force)
            return 1;
        display_err("Re-run with force option to continue without copying the install program.\n");
        return exit_steps();
    }
    if (confirm("Continue without copying this install program?"))
        return 1;
    return exit_steps();
}

}  // namespace

int create_uninstall_files(const char *self_path)
{
    saved_by_this_run.clear();
    std::unordered_set<std::string> names;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        int named_before = !names.insert(g_files[i].name).second;
        if (g_files[i].skip)
            continue;
        if (interrupted())
            return cleanup_after_signal();
        if (!save_original(i, named_before))
            return 0;
    }
    int result = copy_installer(self_path);
    // Every saved copy and its name must be on disk before any original is
    // overwritten: one flush of the file system for the whole phase.
    if (result && !flush_file_systems({backup_path(".")})) {
        display_err_fmt("Cannot flush the backup directory %s to disk, it's not safe to continue\n",
                        g_pack_uninstall_dir);
        return exit_steps();
    }
    return result;
}
