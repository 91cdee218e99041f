/*
 * Checks an installed patch against its file table, printing one rpm -V style line for each file
 * that differs. The owner of the backup directory is read once. For each entry,
 * verify_installed_files treats the file as created by the patch when its saved copy is absent
 * (ENOENT). It then checks the destination, and checks the saved copy only for a replaced file.
 */
#include "transaction/verify.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "payload/content.h"
#include "payload/crc.h"
#include "payload/filedef.h"
#include "product/patch_store.h"
#include "state/state.h"

namespace
{

// The nine-letter picture of what differs.
struct differences {
    bool size = false, mode = false, sum = false, owner = false;
    bool any() const { return size || mode || sum || owner; }
    std::string text() const
    {
        std::string t = "SM5DLUGTP";
        // Each flag sits at its letter's position in "SM5DLUGTP" (0 S, 1 M, 2 5, 5 U); with only
        // sum set the text is "..5......".
        const bool judged[] = {size, mode, sum, false, false, owner, false, false, false};
        for (size_t i = 0; i < t.size(); i++)
            if (!judged[i])
                t[i] = '.';
        return t;
    }
};

void report_line(const char *what, const char *path)
{
    display_out_fmt("%-10s %s\n", what, path);
}

// The run that installed the patch owns its backup directory: the files it
// created are that user's, mode 0500.
uid_t installing_user(void)
{
    struct stat st;
    int fd = open_store_dir(g_pack_uninstall_dir, 0);
    // When the backup directory cannot be opened or stat'd, the running user stands in as the
    // installer.
    uid_t uid = fd >= 0 && fstat(fd, &st) == 0 ? st.st_uid : geteuid();
    if (fd >= 0)
        close(fd);
    return uid;
}

// One installed file: 1 when it matches.
int verify_destination(const fileDef *file, bool created, uid_t installer)
{
    char *path = fileDef_getFullName(file, file->base);
    struct stat st;
    unique_fd fd(open_regular(path, O_RDONLY, 0, &st));
    int ok = 0;
    // Only ENOENT counts as missing; any other open failure, such as a link leading out or a FIFO,
    // is reported as refused along with its reason.
    if (fd.fd < 0 && errno == ENOENT) {
        report_line("missing", path);
    } else if (fd.fd < 0) {
        std::string why = std::string(path) + ": " + open_error_text(errno);
        report_line("refused", why.c_str());
    } else {
        differences d;
        d.size = static_cast<uint64_t>(st.st_size) != content_size(file);
        d.sum = !checksums_match(cksum_fd(fd.fd), file->checksum);
        // The 07777 mask keeps setuid, setgid and sticky bits, so a created file with mode 04500
        // still differs from 0500.
        d.mode = created && (st.st_mode & 07777) != 0500;
        d.owner = created && st.st_uid != installer;
        ok = !d.any();
        if (!ok)
            report_line(d.text().c_str(), path);
    }
    free(path);
    return ok;
}

// The saved original of an entry the patch replaced: 1 when it is one the
// entry accepts (or the entry names none).
int verify_saved_copy(const fileDef *file)
{
    std::string saved = backup_path(file->name);
    unique_fd fd(open_in_store(saved.c_str(), O_RDONLY));
    if (fd.fd < 0) {
        report_line("missing", saved.c_str());
        return 0;
    }
    uint32_t sum = cksum_fd(fd.fd);
    // An entry listing no accepted original checksums accepts any readable saved copy.
    if (file->num_orig_checksums == 0 ||
        any_checksums_match(sum, file->orig_checksums, file->num_orig_checksums))
        return 1;
    differences d;
    d.sum = true;
    report_line(d.text().c_str(), saved.c_str());
    return 0;
}

}  // namespace

int verify_installed_files(void)
{
    uid_t installer = installing_user();
    int all = 1;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (file->skip || !file->base)
            continue;
        // A stat error other than ENOENT leaves the entry treated as replaced, so its saved copy
        // is opened and reported.
        struct stat st;
        // No saved copy: the patch created the file.
        bool created = stat_in_store(backup_path(file->name).c_str(), &st) != 0 && errno == ENOENT;
        // Using &= keeps the loop going after a failure, so every differing file gets its line.
        all &= verify_destination(file, created, installer);
        if (!created)
            all &= verify_saved_copy(file);
    }
    return all;
}
