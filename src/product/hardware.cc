#include "product/hardware.h"

#include <cstdio>
#include <cstring>

#include "common/checked.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/payload.h"
#include "product/installed_version.h"
#include "state/state.h"

// The first line of each version file, as compared with the tags.
struct build_lines {
    char master[PATH_BUFF_SIZE];   // master line, at most 1279 characters
    char version[PATH_BUFF_SIZE];  // version line, at most 1279 characters
    char full[LINE_BUFF_SIZE];     // the whole version line, for the space rule
};

static int any_tag_in_master(void)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (g_files[i].tag_in_master)
            return 1;
    }
    return 0;
}

// root + `file` into `path`; 0 after printing why when it does not fit.
static int build_file_path(char *path, size_t size, const char *file)
{
    if (format_fits(path, size, "%s%s", g_extract_location, file))
        return 1;
    display_err("Cannot determine Stashwell hardware.\nThe path of the version file is too long: ");
    display_err(g_extract_location);
    display_err(file);
    display_err("\n");
    return 0;
}

static int read_master_line(build_lines *lines)
{
    char path[PATH_BUFF_SIZE];
    lines->master[0] = '\0';
    if (!build_file_path(path, sizeof path, g_master_version_file))
        return 0;
    FILE *stream = fopen_regular(path);
    if (!stream) {
        report_if_refused(path, errno);
        if (!any_tag_in_master())
            return 1;
        display_err("Stashwell installation does not appear to be a server. \nCannot continue.\n");
        return 0;
    }
    if (char *line = read_line(stream))
        copy_fits(lines->master, sizeof lines->master, line);  // cut to 1279 on purpose
    fclose(stream);
    return 1;
}

static void cannot_read(const char *what, const char *path)
{
    display_err(what);
    display_err(path);
    display_err("\n");
}

static int read_version_line(build_lines *lines)
{
    char path[PATH_BUFF_SIZE];
    if (!build_file_path(path, sizeof path, version_file_in_use()))
        return 0;
    FILE *stream = fopen_regular(path);
    if (!stream) {
        report_if_refused(path, errno);
        cannot_read("Cannot determine Stashwell hardware.\nCannot read file: ", path);
        return 0;
    }
    char *line = read_line(stream);
    fclose(stream);
    if (!line) {
        cannot_read("Cannot determine Stashwell hardware.\n Cannot read line from file: ", path);
        return 0;
    }
    copy_fits(lines->full, sizeof lines->full, line);
    copy_fits(lines->version, sizeof lines->version, line);  // cut to 1279 on purpose
    return 1;
}

// A tag fits when it names the build anywhere in the version line, or when
// the line has a space where the tag would end (builds named by a prefix).
static int tag_fits(const fileDef *file, const build_lines *lines)
{
    const char *tag = file->version_tag;
    if (file->tag_in_master)
        return strcmp(tag, lines->master) == 0;
    if (!*tag || strstr(lines->version, tag))
        return 1;
    size_t length = strlen(tag);
    return length < strlen(lines->full) && lines->full[length] == ' ';
}

static void report_misfit(const fileDef *file, const build_lines *lines)
{
    display_err("Stashwell version installed does not match hardware build type.\nVersion file "
                "contents:");
    display_err(file->tag_in_master ? lines->master : lines->version);
    display_err("\nHFXinstaller hardware build type: ");
    display_err(file->version_tag);
    display_err("\nFile: ");
    display_err(file->name);
    display_err("\n");
}

int check_hardware(void)
{
    static build_lines lines;
    if (!read_master_line(&lines) || !read_version_line(&lines))
        return 0;
    int result = 1;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (g_files[i].skip || tag_fits(&g_files[i], &lines))
            continue;
        report_misfit(&g_files[i], &lines);
        result = 0;  // go on: every misfit is reported
    }
    return result;
}
