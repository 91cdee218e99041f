#include "transaction/recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "payload/filedef.h"
#include "product/patch_store.h"
#include "state/state.h"
#include "transaction/file_utils.h"
#include "transaction/journal.h"
#include "transaction/overwrite_check.h"
#include "transaction/product_lock.h"
#include "transaction/record.h"

namespace
{

struct entry_paths {
    std::string saved;
    std::string destination;
};

entry_paths paths_of(uint64_t index)
{
    const fileDef *file = &g_files[index];
    char *destination = fileDef_getFullName(file, file->base);
    entry_paths paths = {backup_path(file->name), destination};
    free(destination);
    return paths;
}

int exists(const std::string &path)
{
    struct stat st;
    return lstat_path(path.c_str(), &st) == 0;
}

std::string patch_name(void)
{
    std::string id = product_id_text();
    return id.empty() ? "this HFX" : id;
}

recovery_result recovery_failed(void)
{
    display_err_fmt("Recovery of the interrupted run is not complete; the journal %s stays and the "
                    "next run of this installer will try again.\n",
                    journal_path().c_str());
    return RECOVERY_REFUSED;
}

// The destination of entry `index` holds its original, or what the
// interrupted run (an installation when `installing`, else an
// uninstallation) wrote over it, or is gone: 1.  Anything else was put
// there since, and is never overwritten or removed: 0 after saying so.
int unchanged_since(uint64_t index, bool installing)
{
    entry_paths paths = paths_of(index);
    unique_fd destination(open_regular(paths.destination.c_str(), O_RDONLY));
    if (destination.fd < 0 && errno == ENOENT)
        return 1;
    unique_fd saved(open_in_store(paths.saved.c_str(), O_RDONLY));
    content_side patch = {&g_files[index], -1}, original = {nullptr, saved.fd};
    int fits =
        destination.fd >= 0 && (installing ? partly_overwritten(destination.fd, patch, original)
                                           : partly_overwritten(destination.fd, original, patch));
    if (!fits)
        display_err_fmt("Cannot put back %s: it holds neither its original nor what the "
                        "interrupted %s wrote there, so it was changed since; it is left as it "
                        "is.\nCheck it, then run this installer again.\n",
                        paths.destination.c_str(), installing ? "installation" : "uninstallation");
    return fits;
}

// Puts the saved original back unless it is already in place.
int put_back(const entry_paths &paths)
{
    if (same_content(paths.saved.c_str(), paths.destination.c_str()))
        return 1;
    if (!copy_file_how(paths.saved.c_str(), paths.destination.c_str(),
                       COPY_FROM_STORE | COPY_KEEP_TIMES, nullptr))
        return 0;
    display_out_fmt("Restored %s from its saved copy.\n", paths.destination.c_str());
    return 1;
}

int remove_file(const std::string &path, const char *why)
{
    if (!exists(path))
        return 1;
    if (unlink_path(path.c_str()) != 0) {
        display_err_fmt("Cannot remove %s, %s.\n", path.c_str(), why);
        return 0;
    }
    display_out_fmt("Removed %s, %s.\n", path.c_str(), why);
    return 1;
}

// Once on disk, every put-back file must equal its saved copy.
int restored_files_verified(const journal_state &state, int missing_copy)
{
    if (!flush_backup_and_destinations()) {
        display_err("Cannot flush the restored files to disk.\n");
        return 0;
    }
    for (uint64_t index : state.restore) {
        entry_paths paths = paths_of(index);
        if (missing_copy && !exists(paths.saved))
            continue;
        if (!same_content(paths.saved.c_str(), paths.destination.c_str())) {
            display_err_fmt("The restored file %s does not match its saved copy %s.\n",
                            paths.destination.c_str(), paths.saved.c_str());
            return 0;
        }
    }
    return 1;
}

// The files the interrupted installation created go first: on a full disk
// the originals grow back into the room they free.
int restore_installation(const journal_state &state)
{
    int ok = 1;
    for (uint64_t index : state.remove)
        ok &= unchanged_since(index, true) &&
              remove_file(paths_of(index).destination, "created by the interrupted installation");
    for (uint64_t index : state.restore) {
        entry_paths paths = paths_of(index);
        if (!exists(paths.saved)) {
            display_err_fmt("Cannot restore %s: its saved copy %s is missing.\n",
                            paths.destination.c_str(), paths.saved.c_str());
            ok = 0;
        } else if (!unchanged_since(index, true) || !put_back(paths)) {
            ok = 0;
        }
    }
    return ok && restored_files_verified(state, 0);
}

int finish_uninstallation_files(const journal_state &state)
{
    int ok = 1;
    // Removals first, as everywhere files go back.
    for (uint64_t index : state.restore) {
        entry_paths paths = paths_of(index);
        if (!exists(paths.saved) && state.missing_copy)
            ok &= unchanged_since(index, false) &&
                  remove_file(paths.destination, "which the installation had created");
    }
    for (uint64_t index : state.restore) {
        entry_paths paths = paths_of(index);
        if (exists(paths.saved))
            ok &= unchanged_since(index, false) && put_back(paths);
        else if (state.missing_copy)
            continue;
        else {
            display_err_fmt("Cannot restore %s: its saved copy %s is missing.\n",
                            paths.destination.c_str(), paths.saved.c_str());
            ok = 0;
        }
    }
    return ok && restored_files_verified(state, state.missing_copy);
}

// The record line goes when present; a missing record has none to remove.
// A record that cannot be read keeps the journal: the line may be there.
int record_line_removed(void)
{
    if (appliance_kind())
        return 1;
    record_listing listing = record_lists_patch();
    if (listing == RECORD_UNREADABLE)
        display_err_fmt("Cannot read %s: %s\n", g_pack_summary_file, open_error_text(errno));
    if (listing != RECORD_LISTED)
        return listing == RECORD_NOT_LISTED;
    if (!record_hfx_uninstallation())
        return 0;
    display_out_fmt("Removed the line of %s from pack.summary.\n", patch_name().c_str());
    return 1;
}

// Empties the backup directory (installer copies and the journal stay),
// then closes the journal: removed now when this run goes on with its own
// work, or committed (removed as the process ends) when the recovery was
// all this run had to do, so that a kill before the end still finds it.
int clean_up(int run_ends_here)
{
    if (!dir_cleanup(g_pack_uninstall_dir) || !sync_store_dir(g_pack_uninstall_dir))
        return 0;
    if (run_ends_here)
        journal_commit();
    else
        journal_discard();
    return 1;
}

// Nothing was written yet: only the copies this run saved go.
int undo_saving(const journal_state &state)
{
    int ok = 1;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const char *name = g_files[i].name;
        std::string saved = backup_path(name);
        if (state.kept.count(name) || !exists(saved))
            continue;
        if (unlink_in_store(saved.c_str()) != 0) {
            display_err_fmt("Cannot remove the saved copy %s.\n", saved.c_str());
            ok = 0;
        }
    }
    return ok && journal_discard_after_cleanup();
}

recovery_result roll_back_installation(const journal_state &state)
{
    display_out_fmt("\nFound an interrupted installation of %s: rolling it back.\n",
                    patch_name().c_str());
    if (state.phase == PHASE_SAVING) {
        if (!undo_saving(state))
            return recovery_failed();
    } else {
        if (state.phase < PHASE_RESTORED) {
            if ((state.phase >= PHASE_RECORDING && !record_line_removed()) ||
                !restore_installation(state) || !journal_phase_to(PHASE_RESTORED))
                return recovery_failed();
        }
        if (!clean_up(0))
            return recovery_failed();
    }
    display_out("Recovery complete: the product is as it was before the interrupted "
                "installation.\n");
    // An uninstallation asked for now finds the patch as it was before: when
    // that was not installed, there is nothing more to do.
    if (g_uninstall && !appliance_kind() && record_lists_patch() == RECORD_NOT_LISTED) {
        display_out_fmt("%s is not installed: there is nothing more to uninstall.\n",
                        patch_name().c_str());
        return RECOVERY_DONE;
    }
    return RECOVERY_GO_ON;
}

recovery_result finish_uninstallation(const journal_state &state)
{
    display_out_fmt("\nFound an interrupted uninstallation of %s: finishing it.\n",
                    patch_name().c_str());
    if (state.phase < PHASE_RESTORED &&
        (!finish_uninstallation_files(state) || !journal_phase_to(PHASE_RESTORED)))
        return recovery_failed();
    if (!record_line_removed() || !clean_up(g_uninstall))
        return recovery_failed();
    display_out_fmt("Recovery complete: %s is uninstalled.\n", patch_name().c_str());
    return g_uninstall ? RECOVERY_DONE : RECOVERY_GO_ON;
}

// The interrupted run had completed its work; only its journal was left.
recovery_result drop_completed(const journal_state &state)
{
    int installed = state.operation == JOURNAL_INSTALL;
    int run_ends_here = installed == !g_uninstall;
    // Kept until the end when it is all this run does, so that a kill
    // before then still finds the work complete.
    if (run_ends_here)
        journal_remove_at_exit();
    else
        journal_discard();
    display_out_fmt("\nThe last %s of %s had completed before it was interrupted.\n",
                    installed ? "installation" : "uninstallation", patch_name().c_str());
    return run_ends_here ? RECOVERY_DONE : RECOVERY_GO_ON;
}

// The subdirectories of the store directory `dir` (not following links).
std::vector<std::string> subdirectories(const std::string &dir)
{
    std::vector<std::string> found;
    int fd = open_store_dir(dir.c_str(), 0);
    DIR *listing = fd < 0 ? nullptr : fdopendir(fd);
    if (!listing) {
        if (fd >= 0)
            close(fd);
        return found;
    }
    while (struct dirent *entry = readdir(listing)) {
        struct stat st;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
            fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            found.push_back(dir + "/" + entry->d_name);
    }
    closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

// The journal of another patch of this product whose run was cut short, or
// "" when there is none: one interrupted run per product, whichever patch
// it was, must be finished before any other changes the product.
std::string other_pending_journal(foreign_journal *journal)
{
    for (const std::string &version : subdirectories(owned_store_root()))
        for (const std::string &patch_dir : subdirectories(version)) {
            if (patch_dir == g_pack_uninstall_dir)
                continue;
            std::string path = patch_dir + "/hfxinstaller.journal";
            read_result found = journal_peek(path, journal);
            if (found == READ_FAILED ||
                (found == READ_DONE && journal->pending && journal->patch != product_id_text()))
                return path;
        }
    return "";
}

// 1 after saying which other patch's interrupted run comes first.
int other_patch_pending(const char *consequence)
{
    foreign_journal journal;
    std::string path = other_pending_journal(&journal);
    if (path.empty())
        return 0;
    if (journal.patch.empty())
        display_err_fmt("\nThe journal %s of another patch of this product cannot be read: an "
                        "interrupted run may be pending there.\n%s",
                        path.c_str(), consequence);
    else
        display_err_fmt("\nAn interrupted %s of %s must be finished first: its journal is %s.\n"
                        "Run that patch's installer again (a copy of it is kept beside the "
                        "journal).  %s",
                        journal.operation == JOURNAL_INSTALL ? "installation" : "uninstallation",
                        journal.patch.c_str(), path.c_str(), consequence);
    return 1;
}

}  // namespace

recovery_result recover_interrupted_run(void)
{
    if (other_patch_pending("Nothing was changed.\n"))
        return RECOVERY_REFUSED;
    journal_state state;
    read_result found = journal_read(&state);
    if (found == READ_FAILED)
        return RECOVERY_REFUSED;
    if (found == READ_NONE)
        return RECOVERY_GO_ON;
    if (!state.began) {
        // Cut before its first phase: nothing had changed yet.
        journal_discard();
        return RECOVERY_GO_ON;
    }
    if (state.phase == PHASE_COMMITTED)
        return drop_completed(state);
    if (!journal_resume())
        return recovery_failed();
    if (state.operation == JOURNAL_INSTALL)
        return roll_back_installation(state);
    return finish_uninstallation(state);
}

namespace
{

// A journal of a run that is still going is no interrupted run: 1 after
// saying so when another run holds the product's lock.
int run_still_going(void)
{
    std::string holder;
    if (!product_lock_held(&holder))
        return 0;
    display_err_fmt("\nAnother installer run is changing this product now (%s%s): the checks "
                    "would judge a product in the middle of a change.\nTry again when that run "
                    "has finished.\n",
                    holder.empty() ? "a running process" : "process ", holder.c_str());
    return 1;
}

}  // namespace

int report_interrupted_run(void)
{
    foreign_journal other;
    if (!other_pending_journal(&other).empty())
        return run_still_going() ||
               other_patch_pending("No installation or uninstallation of this product can go "
                                   "on until then.\n");
    journal_state state;
    read_result found = journal_read(&state);
    if (found == READ_NONE || (found == READ_DONE && state.began && state.phase == PHASE_COMMITTED))
        return 0;
    if (found == READ_DONE && run_still_going())
        return 1;
    if (found == READ_DONE)
        display_err_fmt("\nAn interrupted %s of %s left the journal %s.\nThe next installation or "
                        "uninstallation with this installer will recover it first.\n",
                        state.operation == JOURNAL_INSTALL ? "installation" : "uninstallation",
                        patch_name().c_str(), journal_path().c_str());
    return 1;
}
