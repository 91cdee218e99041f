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

#include "common/fd_io.h"
#include "console/directories.h"
#include "console/display.h"
#include "driver/flags.h"
#include "payload/payload.h"
#include "product/patch_store.h"

namespace
{

const char k_record_name[] = "pack.summary";

// Reads the whole record.  0 with `error` set when it cannot be read.
int read_record(const char *path, std::string *text, int *error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return 0;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {  // a read error ends the loop as the end of file would
            *error = errno;
            close(fd);
            return 0;
        }
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return 1;
}

// Writes `text` to the temporary twin and flushes it.  0 when a write failed
// (the twin is then removed).
int write_twin(const std::string &text, const struct stat *original)
{
    int fd = open(g_tmp_pack_summary_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    int ok = write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
    // The record keeps its permission bits and owner.
    if (ok && original) {
        fchmod(fd, original->st_mode & 07777);
        // Only root may give a file away; anyone else keeps owning it.
        if (fchown(fd, original->st_uid, original->st_gid) != 0 && geteuid() == 0)
            ok = 0;
    }
    if (close(fd) != 0)
        ok = 0;
    if (!ok && unlink(g_tmp_pack_summary_file) != 0)
        display_fmt(1, 0, "Removing temporary file failed\n");
    return ok;
}

// Renames the twin over the record and flushes the directory entry.
int replace_record(void)
{
    if (rename(g_tmp_pack_summary_file, g_pack_summary_file) != 0)
        return 0;
    char *dir = get_dir_name(g_pack_summary_file);
    if (dir) {
        int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        free(dir);
    }
    return 1;
}

// The record's lines, each without its "\n" (a last line may lack one).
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
    display_fmt(1, 0, "Error: %s\n", strerror(error));
    display_fmt(0, 1, "Cannot open or create %s, recording hfx installation failed\n",
                k_record_name);
    return 0;
}

}  // namespace

char *get_product_id(void)
{
    size_t size = strlen(g_target_sw_version) + 50;
    char *id = static_cast<char *>(malloc(size));
    if (!id) {
        display("Malloc error, critical failure\n", 0, 1);
        return nullptr;
    }
    snprintf(id, size, "%s_%s_PET%u_SET%u_HFX%u", "HFX", g_target_sw_version, g_parent_ticket,
             g_service_ticket, g_hfx_num);
    return id;
}

int record_line_matches(const char *line, const char *id)
{
    size_t length = strlen(id);
    for (const char *at = strstr(line, id); at; at = strstr(at + 1, id))
        if (!isdigit(static_cast<unsigned char>(at[length])))
            return 1;
    return 0;
}

int record_lists_patch(void)
{
    char *id = get_product_id();
    if (!id)
        return 0;
    std::string text;
    int error = 0;
    int listed = read_record(g_pack_summary_file, &text, &error) && record_holds(text, id);
    free(id);
    return listed;
}

int record_hfx_installation(void)
{
    char *id = get_product_id();
    if (!id)
        return 0;
    std::string text;
    int error = 0;
    struct stat st;
    int exists = stat(g_pack_summary_file, &st) == 0;
    int result = 1;
    if (exists && !read_record(g_pack_summary_file, &text, &error)) {
        result = installation_failed(error);
    } else if (!record_holds(text, id)) {
        // A last line without its newline is ended first, never joined.
        if (!text.empty() && text.back() != '\n')
            text += "\n";
        text += std::string(id) + "\n";
        if (!write_twin(text, exists ? &st : nullptr) || !replace_record())
            result = installation_failed(errno);
    }
    free(id);
    return result;
}

int record_hfx_uninstallation(void)
{
    if (g_app || g_cofferapp)
        return 1;
    struct stat st;
    if (access(g_pack_summary_file, R_OK) != 0) {
        display_fmt(0, 1, "Cannot open %s for reading\n", k_record_name);
        return 0;
    }
    if (stat(g_pack_summary_file, &st) != 0) {
        display_fmt(0, 1, "Cannot stat %s\n", k_record_name);
        return 0;
    }
    std::string text;
    int error = 0;
    if (!read_record(g_pack_summary_file, &text, &error)) {
        display_fmt(0, 1, "Reading of %s failed\n", k_record_name);
        return 0;
    }
    char *id = get_product_id();
    if (!id)
        return 0;
    std::string kept = without_patch(text, id);
    free(id);
    if (!write_twin(kept, &st)) {
        display("Could not record uninstallation\n", 0, 1);
        return 0;
    }
    if (!replace_record()) {
        display("Recording uninstallation failed\n", 0, 1);
        if (unlink(g_tmp_pack_summary_file) != 0)
            display("Removing temporary file failed\n", 1, 0);
        return 0;
    }
    return 1;
}
