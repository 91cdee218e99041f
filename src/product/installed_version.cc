#include "product/installed_version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/checked.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/payload.h"
#include "product/product_mode.h"
#include "state/state.h"

static char version[VERSION_BUFF_SIZE];

const char *version_file_in_use(void)
{
    return g_version_file_in_use ? g_version_file_in_use : g_version_file;
}

// The first line of `stream` that holds `marker`, CR removed, or null.
static char *find_version_line(FILE *stream, const char *marker)
{
    char *line;
    while ((line = read_line(stream)) != nullptr) {
        if (strstr(line, marker))
            break;
    }
    if (!line)
        return nullptr;
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\r')
        line[length - 1] = '\0';
    return line;
}

// Composes root + version file into `path` and opens it.  Null after
// printing why; a path that does not fit is refused before anything is read.
static FILE *open_version_file(char *path, size_t size)
{
    if (!format_fits(path, size, "%s%s", g_extract_location, version_file_in_use())) {
        display_err(
            "Cannot determine product version.\nThe path of the version file is too long: ");
        display_err(g_extract_location);
        display_err(version_file_in_use());
        display_err("\n");
        return nullptr;
    }
    FILE *stream = fopen_regular(path);
    if (!stream) {
        report_if_refused(path, errno);
        display_err("Cannot determine product version.\nCannot read file: ");
        display_err(path);
        display_err("\n");
    }
    return stream;
}

// The version from the matching line: the text after its last space.
static char *version_from_line(const char *line)
{
    display_log("get_swl_version: ");
    display_log(line);
    display_log("\n");
    const char *space = strrchr(line, ' ');
    if (!space) {
        display_err("Cannot continue, version file does not appear valid.\nLine read: ");
        display_err(line);
        display_err("\n");
        return nullptr;
    }
    // A line from read_line holds at most 2055 characters: it always fits.
    copy_fits(version, sizeof version, space + 1);
    return version;
}

static char *read_installed_version(const product_mode *mode)
{
    char path[PATH_BUFF_SIZE];
    FILE *stream = open_version_file(path, sizeof path);
    if (!stream)
        return nullptr;
    char *line = find_version_line(stream, mode->line_marker);
    fclose(stream);
    if (!line) {
        display_err("Cannot determine product version, cannot read line.\n");
        return nullptr;
    }
    return version_from_line(line);
}

char *get_swl_version(void)
{
    if (!g_extract_location) {
        display_err("Extract location is NULL, cannot determine Stashwell version.\n");
        return nullptr;
    }
    const product_mode *mode = current_product_mode();
    char *root = g_extract_location;
    if (mode->version_file)
        g_version_file_in_use = mode->version_file;
    if (mode->empties_root)
        g_extract_location = g_detection_root;
    char *found = read_installed_version(mode);
    if (!found || mode->restores_root)
        g_extract_location = root;
    return found;
}
