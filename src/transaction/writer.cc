#include "transaction/writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/interrupt.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "payload/content_writer.h"
#include "payload/filedef.h"
#include "plugins/vcenter.h"
#include "product/patch_store.h"
#include "state/state.h"
#include "transaction/file_utils.h"
#include "transaction/journal.h"

namespace
{

// Opens the destination to be written over in place; its size then is in
// *old_size.
int open_destination(const fileDef *file, const char *path, off_t *old_size)
{
    // Written through a link, as the product expects, when root may follow
    // it (common/root_walk.h); never into a FIFO or device.
    struct stat st;
    int fd = open_regular(path, O_WRONLY | O_CREAT, 0666, &st);
    if (fd < 0 && errno == ELOOP && file->replace_symlink) {
        // The loop goes; what takes its place must be a new file of ours,
        // never a link planted there in between.
        unlink_path(path);
        fd = open_regular(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, &st);
        if (fd < 0)
            display_err_fmt("Error opening file %s: %s\n", path, open_error_text(errno));
    } else if (fd < 0) {
        display_err_fmt("Error opening %s: %s\n", path, open_error_text(errno));
    }
    *old_size = fd < 0 ? 0 : st.st_size;
    return fd;
}

int stopped_by_signal(const char *path)
{
    display_err_fmt("\nReceived %s while writing %s.\n", signal_name(interrupted()), path);
    return 0;
}

int write_file(fileDef *file, const char *path)
{
    display_out_fmt("%s\n", path);  // one log write a file
    off_t old_size = 0;
    int fd = open_destination(file, path, &old_size);
    if (fd < 0)
        return 0;
    file->written = 1;
    // Through the descriptor written: the name may lead elsewhere by now.
    if (file->was_missing)
        fchmod(fd, 0500);
    if (!write_content_and_close(fd, file, path, old_size))
        return 0;
    if (g_vcenter)
        remove_unpacked_war_dir(path, file);
    return 1;
}

// 1 when this entry was put back, 0 after counting its failure.
int roll_back_file(const fileDef *file)
{
    std::string saved = backup_path(file->name);
    char *destination = fileDef_getFullName(file, file->base);
    int ok = 1;
    struct stat st;
    if (file->created) {
        if (lstat_path(destination, &st) != 0)
            ok = 1;
        else if (unlink_path(destination) == 0)
            display_err_fmt("Rollback succeeded for file %s.\n", destination);
        else {
            int error = errno;
            display_err_fmt("Rollback failed for file %s: unable to remove created file.\n",
                            destination);
            display_err_fmt("  The reason: %s.\n", open_error_text(error));
            ok = 0;
        }
    } else if (lstat(saved.c_str(), &st) != 0) {
        display_err_fmt("Rollback failed for file %s: unable to find backup file\n", destination);
        ok = 0;
    } else if (copy_file_how(saved.c_str(), destination, COPY_FROM_STORE, nullptr)) {
        display_out_fmt("Rollback succeeded for file %s.\n", destination);
    } else {  // the copy said why
        display_err_fmt("Rollback failed for file %s: unable to copy back original\n", destination);
        ok = 0;
    }
    free(destination);
    return ok;
}

}  // namespace

int extract_all_files(void)
{
    display_out("\nExtracting...\n");
    for (uint64_t i = 0; i < g_nFiles; i++) {
        fileDef *file = &g_files[i];
        if (file->skip)
            continue;
        if (interrupted())
            return stopped_by_signal(file->name);
        char *path = fileDef_getFullName(file, file->base);
        int ok = write_file(file, path);
        free(path);
        if (!ok)
            return 0;
    }
    // The new files are on disk before the record says they are installed.
    if (flush_backup_and_destinations())
        return 1;
    display_err_fmt("Cannot flush the written files to disk: %s\n", strerror(errno));
    return 0;
}

namespace
{

// Restored files must be on disk before the saved copies go.
int restored_files_flushed(void)
{
    if (flush_backup_and_destinations() && journal_phase_to(PHASE_RESTORED))
        return 1;
    display_err("Cannot flush the restored files to disk; keeping the saved files.\n");
    return 0;
}

}  // namespace

rollback_result rollback_install(void)
{
    // The files the installation created go first: on a full disk the
    // originals grow back into the room they free.
    int failures = 0;
    for (int created : {1, 0})
        for (uint64_t i = 0; i < g_nFiles; i++)
            if (g_files[i].written && g_files[i].created == created && !roll_back_file(&g_files[i]))
                failures++;
    if (failures > 0) {
        display_err_fmt("%d files failed rollback.\n", failures);
        journal_stays("finishes the rollback once the cause above is mended");
        return ROLLBACK_FAILED;
    }
    if (!restored_files_flushed())
        return ROLLBACK_FAILED;
    display_out("Rollback successful.\n");
    display_out("\nCleaning up the uninstallation files\n");
    return delete_uninstall_files() ? ROLLBACK_DONE : ROLLBACK_FILES_LEFT;
}
