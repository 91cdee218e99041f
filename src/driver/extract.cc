// The banner and extract-only mode.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checked.h"
#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/directories.h"
#include "console/display.h"
#include "driver/driver.h"
#include "payload/content.h"
#include "payload/crc.h"
#include "payload/delta.h"
#include "payload/filedef.h"
#include "state/state.h"

void show_banner(void)
{
    if (!(unattended() || !(g_force || g_hfx_files_check)))
        return;
    const char *what = g_extract_only ? "extraction of"
                       : g_uninstall  ? "uninstall by removing"
                                      : "installation of";
    display_out_fmt(
        "\nThis program performs an %s files related to\nPET%u, SET%u, HFX%u on platform %s.\n",
        what, g_parent_ticket, g_service_ticket, g_hfx_num, g_target_platform);
}

void remove_end_pathseparator(void)
{
    char *location = g_extract_location;
    if (!location || !*location)
        return;
    int separators = 0;
    for (const char *p = location; *p && separators < 2; p++)
        separators += *p == '/';
    size_t length = strlen(location);
    if (separators == 2 && location[length - 1] == '/')
        location[length - 1] = '\0';
}

char *get_current_dir(void)
{
    for (size_t size = 64;; size *= 2) {
        char *buffer = static_cast<char *>(xcalloc(size, 1));
        if (getcwd(buffer, size))
            return buffer;
        int error = errno;
        free(buffer);
        if (error != ERANGE) {
            display_err_fmt("Cannot get current working directory: %s\n", strerror(error));
            exit(1);
        }
    }
}

// Without -force the location must already be a directory.
static int check_extract_location(const char *location)
{
    struct stat st;
    if (stat(location, &st) != 0) {
        display_err("Extract failed, extract location ");
        display_err(location);
        display_err(" does not exist\n");
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        display_err("Extract failed, extract location must be a directory\n");
        return 0;
    }
    return 1;
}

// The checksum of the file at `path`, read back; 0 after saying why not.
static int read_back(const char *path, uint32_t *computed)
{
    FILE *written = fopen(path, "r");
    if (!written) {
        display_err_fmt("Error after extracting %s: Cannot open file to confirm checksum.\n %s\n",
                        path, strerror(errno));
        return 0;
    }
    *computed = cksum(written);
    fclose(written);
    return 1;
}

// A bad checksum after writing is reported; it does not fail the extraction.
// `computed` is the checksum of the bytes as they were written.  The file
// is read back only when it does not hold as many bytes: otherwise reading
// it would give the same bytes again from the page cache, a third pass over
// the payload that proves nothing more about the disk.
static void verify_extracted(const fileDef *file, const char *path, uint32_t computed)
{
    struct stat st;
    if (stat(path, &st) != 0 || static_cast<uint64_t>(st.st_size) != fileDef_getFileSize(file))
        if (!read_back(path, &computed))
            return;
    if (!checksums_match(file->checksum, computed))
        display_err_fmt("Error after extracting %s: Expected checksum %u but got %u.\n", path,
                        file->checksum, computed);
}

// Where an extraction finds the originals of delta entries: the product
// root given with -swlpath, else the default one.
static const char *originals_root(void)
{
    // A copy of its own: the default location's buffer is rewritten by the
    // next call.
    static char *root = xstrdup(g_swlpath_given ? g_swlpath_given : get_default_extract_location());
    return root;
}

// Opens the installed original of `file` below the product root: no link
// at its name is followed, nor one that root may not follow on the way.
static int open_installed_original(const fileDef *file)
{
    std::string root = originals_root();
    std::string dir = root + file->dir;
    unique_fd at(open_dir_below(root.c_str(), dir.c_str(), 0));
    if (at.fd < 0)
        return -1;
    return open_regular_at(at.fd, file->name, O_RDONLY);
}

// 1 when `file` can be made: no delta, or its original is at hand; else 0
// after naming the file and why.
static int rebuildable(const fileDef *file, const char *path)
{
    const delta_record *delta = delta_of(file);
    if (!delta)
        return 1;
    char *original = fileDef_getFullName(file, originals_root());
    unique_fd fd(open_installed_original(file));
    std::string why =
        fd.fd < 0 ? std::string("it cannot be read: ") + open_error_text(errno) : std::string();
    int ok = fd.fd >= 0 && is_reference(delta, fd.fd, &why);
    if (!ok)
        display_err_fmt("Cannot rebuild %s from %s: %s; this installer carries only the difference "
                        "to its original (%s).\n",
                        path, original, why.c_str(), reference_words(delta).c_str());
    free(original);
    return ok;
}

enum extracted { EXTRACT_FAILED, EXTRACTED, NOT_REBUILT };

static extracted extract_one(const fileDef *file, const char *location)
{
    char *path = fileDef_getFullName(file, location);
    char *dir = get_dir_name(path);
    extracted ok = EXTRACT_FAILED;
    if (!rebuildable(file, path)) {
        ok = NOT_REBUILT;
    } else if (dir && !create_directory_tree(dir)) {
        display_err_fmt("Error creating directory %s\n", dir);
    } else if (dir_exists(path)) {
        display_err_fmt("Extract failed for %s\n File already exists.\n", path);
        display_err("Extraction never overwrites, -force included: extract into an empty "
                    "directory, or remove the earlier extraction first.\n");
    } else {
        display_out_fmt("Extracting: %s\n", path);
        uint32_t written = 0;
        if (!fileDef_extract(file, path, &written)) {
            display_err_fmt("Error extracting %s:\n%s\n", file->name, strerror(errno));
        } else {
            verify_extracted(file, path, written);
            ok = EXTRACTED;
        }
    }
    free(dir);
    free(path);
    return ok;
}

int extract_only(void)
{
    if (!g_extract_location || !*g_extract_location)
        g_extract_location = get_current_dir();
    const char *location = g_extract_location;
    if (!g_force && !check_extract_location(location))
        return 0;
    display_out_fmt("Extracting %d file(s) to '%s'\n", static_cast<int>(g_nFiles + 1), location);
    set_reference_opener(open_installed_original);
    content_read_ahead(true);
    int not_rebuilt = 0;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        extracted result = extract_one(&g_files[i], location);
        if (result == EXTRACT_FAILED) {
            content_read_ahead(false);
            return 0;
        }
        not_rebuilt += result == NOT_REBUILT;
    }
    content_read_ahead(false);
    if (!extract_readme())
        return 0;
    display_out("Finished extracting files at '");
    display_out(location);
    display_out("'\n");
    // The other files are out; a wrapper must still not take this for the
    // whole patch.
    if (not_rebuilt > 0)
        display_err_fmt("%d file(s) could not be rebuilt and are missing from '%s'.\n", not_rebuilt,
                        location);
    return not_rebuilt == 0;
}

// A README that cannot be written fails the extraction, so that a wrapper
// never takes a half-delivered patch for a complete one.
int extract_readme(void)
{
    char path[PATH_BUFF_SIZE];
    if (!format_fits(path, sizeof path, "%s/README", g_extract_location)) {
        display_err("Cannot extract readme: the extract location is too long\n");
        return 0;
    }
    if (dir_exists(path)) {
        display_err("Cannot extract readme, readme already exists in extract location\n");
        return 1;
    }
    FILE *readme = fopen(path, "w+");
    if (!readme) {
        display_err_fmt("Cannot extract readme %s: %s\n", path, strerror(errno));
        return 0;
    }
    display_out("Extracting: ");
    display_out(path);
    display_out("\n");
    display_readme(readme, 1);
    int failed = ferror(readme);
    if (fclose(readme) != 0 || failed) {
        display_err_fmt("Cannot extract readme %s: %s\n", path, strerror(errno));
        return 0;
    }
    return 1;
}

int run_extract_mode(void)
{
    g_extract_location = xstrdup(g_extract_location_tmp ? g_extract_location_tmp : "");
    if (*g_extract_location)
        remove_end_pathseparator();
    return extract_only() ? 0 : 1;
}
