#include "transaction/record.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/cleanup.h"
#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/directories.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/patch_store.h"
#include "product/paths.h"
#include "state/state.h"

namespace
{

const char k_record_name[] = "pack.summary";

// One line per installed patch: a record past this is no record of ours,
// and is not read into memory.
const size_t k_max_record_size = 64 << 20;

// The record's directory, reached without following a link below the root.
int open_record_dir(int *error)
{
    char *dir = get_dir_name(g_pack_summary_file);
    int fd = dir ? open_store_dir(dir, 0) : -1;
    *error = dir ? errno : EINVAL;
    free(dir);
    return fd;
}

// Reads the whole record, a regular file reached without a link.  0 with
// `error` set when it cannot be read (ENOENT: there is none).
int read_record(int dir, std::string *text, struct stat *st, int *error)
{
    const char *name = get_file_name(g_pack_summary_file);
    int fd = open_regular_at(dir, name, O_RDONLY);
    if (fd < 0 || fstat(fd, st) != 0) {
        *error = errno;
        // A directory cannot block or lead astray: it merely cannot be read.
        if (fd < 0 && errno == k_not_regular && fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st->st_mode))
            *error = EISDIR;
        if (fd >= 0)
            close(fd);
        return 0;
    }
    int read = read_all(fd, text, k_max_record_size);
    if (!read)
        *error = errno;
    close(fd);
    return read;
}

enum twin_result { TWIN_WRITTEN, TWIN_NOT_MADE, TWIN_NOT_WRITTEN };

// The directory of a twin on disk, for the cleanup that removes it when the
// run ends before the twin is renamed or removed (common/cleanup.h).
int twin_dir = -1;

void remove_twin(void)
{
    unlinkat(twin_dir, get_file_name(g_tmp_pack_summary_file), 0);
}

// The twin is renamed or removed, or its directory is about to be closed.
void twin_settled(void)
{
    cleanup_drop(remove_twin);
    twin_dir = -1;
}

// The twin takes the record's owner and permission bits before a byte goes
// in (owner first: a change of owner clears set-id bits).  Only root may
// give a file away; anyone else keeps owning it.
int keep_mode_and_owner(int fd, const struct stat *original)
{
    if (fchown(fd, original->st_uid, original->st_gid) != 0 && geteuid() == 0)
        return 0;
    return fchmod(fd, original->st_mode & 07777) == 0;
}

// Writes `text` to a new temporary twin (a stale one, or whatever was
// planted under its name, is removed first, never followed) and flushes it.
// A twin that was made but not written whole is removed again; errno says
// why it failed.
twin_result write_twin(int dir, const std::string &text, const struct stat *original)
{
    const char *twin = get_file_name(g_tmp_pack_summary_file);
    if (unlinkat(dir, twin, 0) != 0 && errno != ENOENT)
        return TWIN_NOT_MADE;
    int fd = open_regular_at(dir, twin, O_WRONLY | O_CREAT | O_EXCL, original ? 0600 : 0666);
    if (fd < 0)
        return TWIN_NOT_MADE;
    twin_dir = dir;
    cleanup_add(remove_twin);
    int ok = (!original || keep_mode_and_owner(fd, original)) &&
             write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    if (!ok && unlinkat(dir, twin, 0) != 0)
        display_log_fmt("Removing temporary file failed\n");
    if (!ok)
        twin_settled();
    errno = error;
    return ok ? TWIN_WRITTEN : TWIN_NOT_WRITTEN;
}

// Renames the twin over the record and flushes the directory entry: a
// rename that may not survive a power cut has not happened.
int replace_record(int dir)
{
    return renameat(dir, get_file_name(g_tmp_pack_summary_file), dir,
                    get_file_name(g_pack_summary_file)) == 0 &&
           fsync(dir) == 0;
}

int record_holds(const std::string &text, const char *id)
{
    for (const std::string &line : record_lines(text))
        if (record_line_matches(line.c_str(), id))
            return 1;
    return 0;
}

// The record without the patch's lines; every kept line ends with "\n".
std::string without_patch(const std::string &text, const char *id)
{
    std::string kept;
    for (const std::string &line : record_lines(text))
        if (!record_line_matches(line.c_str(), id))
            kept += line + "\n";
    return kept;
}

int installation_failed(int error)
{
    display_log_fmt("Error: %s\n", open_error_text(error));
    display_err_fmt("Cannot open or create %s, recording hfx installation failed\n", k_record_name);
    return 0;
}

// The record was read, but its new version could not take its place: the
// step and the reason are told, not an open that succeeded.
int replacing_failed(const char *step, int error)
{
    display_err_fmt("Cannot %s %s (%s), recording hfx installation failed\n", step, k_record_name,
                    open_error_text(error));
    return 0;
}

// Adds the line to the record in `dir`.
int add_line(int dir, const char *id)
{
    std::string text;
    int error = 0;
    struct stat st;
    int exists = read_record(dir, &text, &st, &error);
    if (!exists && error != ENOENT)
        return installation_failed(error);
    if (record_holds(text, id))
        return 1;
    // A last line without its newline is ended first, never joined.
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    text += std::string(id) + "\n";
    twin_result written = write_twin(dir, text, exists ? &st : nullptr);
    if (written == TWIN_NOT_MADE)
        return installation_failed(errno);
    if (written == TWIN_NOT_WRITTEN)
        return replacing_failed("write the new version of", errno);
    if (!replace_record(dir)) {
        error = errno;
        unlinkat(dir, get_file_name(g_tmp_pack_summary_file), 0);
        return replacing_failed("put in place the new version of", error);
    }
    return 1;
}

// Removes the patch's lines from the record in `dir`.
int remove_lines(int dir)
{
    std::string text;
    int error = 0;
    struct stat st;
    if (!read_record(dir, &text, &st, &error)) {
        display_log_fmt("Error: %s\n", open_error_text(error));
        if (error == EISDIR)
            display_err_fmt("Reading of %s failed\n", k_record_name);
        else
            display_err_fmt("Cannot open %s for reading\n", k_record_name);
        return 0;
    }
    char *id = get_product_id();
    if (!id)
        return 0;
    std::string kept = without_patch(text, id);
    free(id);
    if (write_twin(dir, kept, &st) != TWIN_WRITTEN) {
        error = errno;
        display_err("Could not record uninstallation\n");
        display_err_fmt("  The reason: %s.\n", open_error_text(error));
        return 0;
    }
    if (!replace_record(dir)) {
        error = errno;
        display_err("Recording uninstallation failed\n");
        display_err_fmt("  The reason: %s.\n", open_error_text(error));
        if (unlinkat(dir, get_file_name(g_tmp_pack_summary_file), 0) != 0)
            display_log("Removing temporary file failed\n");
        return 0;
    }
    return 1;
}

}  // namespace

std::vector<std::string> record_lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

char *get_product_id(void)
{
    size_t size = strlen(g_target_sw_version) + 50;
    char *id = static_cast<char *>(malloc(size));
    if (!id) {
        display_err("Malloc error, critical failure\n");
        return nullptr;
    }
    snprintf(id, size, "%s_%s_PET%u_SET%u_HFX%u", "HFX", g_target_sw_version, g_parent_ticket,
             g_service_ticket, g_hfx_num);
    return id;
}

std::string product_id_text(void)
{
    char *id = get_product_id();
    std::string text = id ? id : "";
    free(id);
    return text;
}

int record_line_matches(const char *line, const char *id)
{
    size_t length = strlen(id);
    for (const char *at = strstr(line, id); at; at = strstr(at + 1, id))
        if (!isdigit(static_cast<unsigned char>(at[length])))
            return 1;
    return 0;
}

read_result record_read(std::string *text)
{
    struct stat st;
    int error = 0;
    int dir = open_record_dir(&error);
    int read = dir >= 0 && read_record(dir, text, &st, &error);
    if (dir >= 0)
        close(dir);
    errno = error;
    return read ? READ_DONE : error == ENOENT ? READ_NONE : READ_FAILED;
}

record_listing record_lists_patch(void)
{
    char *id = get_product_id();
    if (!id) {
        errno = ENOMEM;
        return RECORD_UNREADABLE;
    }
    std::string text;
    read_result read = record_read(&text);
    int error = errno;
    record_listing listing = read == READ_FAILED                           ? RECORD_UNREADABLE
                             : read == READ_DONE && record_holds(text, id) ? RECORD_LISTED
                                                                           : RECORD_NOT_LISTED;
    free(id);
    errno = error;
    return listing;
}

static void tell_state(record_listing listing, const char *words)
{
    if (appliance_kind() || record_lists_patch() != listing)
        return;
    display_err_fmt("%s is %s under %s; %s.\n", product_id_text().c_str(),
                    listing == RECORD_LISTED ? "already installed" : "not installed",
                    g_extract_location, words);
}

void tell_if_already_installed(void)
{
    tell_state(RECORD_LISTED, "nothing was changed");
}

void tell_if_not_installed(void)
{
    tell_state(RECORD_NOT_LISTED, "there is nothing to uninstall");
}

int record_hfx_installation(void)
{
    char *id = get_product_id();
    if (!id)
        return 0;
    int error = 0;
    int dir = open_record_dir(&error);
    int result = dir >= 0 ? add_line(dir, id) : installation_failed(error);
    twin_settled();
    if (dir >= 0)
        close(dir);
    free(id);
    return result;
}

int record_hfx_uninstallation(void)
{
    if (appliance_kind())
        return 1;
    int error = 0;
    int dir = open_record_dir(&error);
    if (dir < 0) {
        display_log_fmt("Error: %s\n", open_error_text(error));
        display_err_fmt("Cannot open %s for reading\n", k_record_name);
        return 0;
    }
    int result = remove_lines(dir);
    twin_settled();
    close(dir);
    return result;
}
