#include "transaction/file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/safe_open.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/crc.h"
#include "payload/filedef.h"
#include "product/marker_scan.h"
#include "state/state.h"

namespace
{

enum verdict { NEXT_FILE, STOP, INSPECT };

// A missing destination: skipped, accepted for creation, or refused.
verdict missing_destination(fileDef *file, const char *path, int *to_create)
{
    if (file->optional) {
        file->skip = 1;
        display_out_fmt("%s not required, skipping\n", path);
        return NEXT_FILE;
    }
    if (g_create || file->create || g_on_appliance || g_cofferapp) {
        display_out_fmt("File '%s' does not exist - this installer will create it.\n", path);
        *to_create = 1;
        return NEXT_FILE;
    }
    display_err_fmt(
        "File %s does not exist.\nTo have this hfxinstaller create this file please use "
        "the  '-create' option on the hfxinstaller.\n",
        path);
    return STOP;
}

// A destination that cannot be opened: each refusal says why.
verdict unopenable_destination(fileDef *file, const char *path, int error, int *to_create)
{
    file->was_missing = 1;
    if (error == ENOENT)
        return missing_destination(file, path, to_create);
    if (error == ELOOP && file->replace_symlink) {
        display_out("Symbolic link detected.  This will be replaced\n");
        return NEXT_FILE;
    }
    display_err_fmt("Cannot open %s: %s\n", path, open_error_text(error));
    return STOP;
}

int exempt_from_payload_comparison(const fileDef *file)
{
    return strstr(file->name, "versioninfo") || strstr(file->name, "swdb_run_sql");
}

// The order is fixed: payload comparison, originals, markers, writability.
int inspect_destination(const fileDef *file, const char *path, FILE *stream)
{
    uint32_t installed = cksum(stream);
    if (!exempt_from_payload_comparison(file)) {
        if (!checksums_match(installed, file->checksum)) {
            display_out_fmt(
                "Checksum of original at %s: %u, Checksum of file in the installer: %u\n", path,
                installed, file->checksum);
        } else if (!file->allow_identical) {
            display_err_fmt(
                "The checksum of the file \" %s \" is same as the one in the installer\n"
                "You are trying to overwrite a binary with itself\n",
                path);
            return 0;
        }
    }
    if (!any_checksums_match(installed, file->orig_checksums, file->num_orig_checksums)) {
        display_err_fmt("For file %s:\n", path);
        display_err_fmt("Unexpected checksum %u\n", installed);
    }
    if (!check_version_info(path, nullptr)) {
        display_err("Installation cannot continue.\n");
        return 0;
    }
    return 1;
}

int writable(const char *path)
{
    if (access_path(path, W_OK) == 0)
        return 1;
    display_log_fmt("Error: %s\n", open_error_text(errno));
    display_err_fmt("Unable to open %s for writing. Cannot proceed.\n", path);
    return 0;
}

verdict check_one(fileDef *file, int *to_create)
{
    char *path = fileDef_getFullName(file, file->base);
    verdict result = NEXT_FILE;
    FILE *stream = fopen_regular(path);
    if (!stream) {
        result = unopenable_destination(file, path, errno, to_create);
    } else {
        int ok = inspect_destination(file, path, stream);
        fclose(stream);
        result = ok && writable(path) ? NEXT_FILE : STOP;
    }
    free(path);
    return result;
}

// The create option was given but nothing needs creating.
void create_option_unused(void)
{
    display_out("None of the files in the installer need to be created\n");
    if (unattended()) {
        display_out("Continuing installation without create option\n");
        g_create = 0;
        return;
    }
    if (confirm("Continue the installation without create option?"))
        g_create = 0;
}

}  // namespace

int check_existing_files(void)
{
    int to_create = 0;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (g_files[i].skip)
            continue;
        if (check_one(&g_files[i], &to_create) == STOP)
            return 0;
    }
    if (g_create && !to_create && !g_force)
        create_option_unused();
    return 1;
}
