#include "transaction/file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/crc.h"
#include "payload/delta.h"
#include "payload/filedef.h"
#include "product/marker_scan.h"
#include "state/state.h"
#include "transaction/record.h"

namespace
{

enum verdict { NEXT_FILE, STOP, INSPECT };

// The installer makes files, never directories: a file to be created needs
// its directory in place, or the installation would fail half-way.
int directory_present(const char *path)
{
    std::string dir(path, strrchr(path, '/') - path);
    struct stat st;
    int found = stat_path(dir.empty() ? "/" : dir.c_str(), &st) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR)
        return 1;  // the write itself will report on it
    if (found && S_ISDIR(st.st_mode) && access_path(dir.c_str(), W_OK | X_OK) == 0)
        return 1;
    const char *why = !found                 ? "does not exist"
                      : !S_ISDIR(st.st_mode) ? "is not a directory"
                                             : "cannot be written to";
    display_err_fmt("Cannot create %s: %s %s.\n", path, dir.c_str(), why);
    return 0;
}

// A delta entry can be made from its original alone, so no option can let
// the installation go on without it.
void refuse_delta(const delta_record *delta, const char *path, const char *instead)
{
    display_err_fmt("For file %s:\nThis installer carries only the difference to its original "
                    "(%s), but %s: it cannot make the new file, with or without the force "
                    "option.\n",
                    path, reference_words(delta).c_str(), instead);
}

// A missing destination: skipped, accepted for creation, or refused.
verdict missing_destination(fileDef *file, const char *path, int *to_create)
{
    if (file->optional) {
        file->skip = 1;
        display_out_fmt("%s not required, skipping\n", path);
        return NEXT_FILE;
    }
    if (const delta_record *delta = delta_of(file)) {
        refuse_delta(delta, path, "the file does not exist");
        return STOP;
    }
    if (g_create || file->create || g_on_appliance || g_cofferapp) {
        if (!directory_present(path))
            return STOP;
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

// 1 when a delta entry's destination, of checksum `installed`, holds its
// original (or the entry is no delta), else 0 after saying so.
int holds_reference(const fileDef *file, const char *path, FILE *stream, uint32_t installed)
{
    const delta_record *delta = delta_of(file);
    struct stat st;
    if (!delta)
        return 1;
    std::string why = fstat(fileno(stream), &st) != 0
                          ? std::string("it cannot be read: ") + strerror(errno)
                          : reference_mismatch(delta, static_cast<uint64_t>(st.st_size), installed);
    if (why.empty())
        return 1;
    refuse_delta(delta, path, why.c_str());
    return 0;
}

// The order is fixed: payload comparison, the original of a delta,
// originals, markers, writability.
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
    if (!holds_reference(file, path, stream, installed))
        return 0;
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

// Two destinations of one name: both missing, or both holding one original.
int one_original(const char *a, const char *b)
{
    unique_fd fa(open_regular(a, O_RDONLY)), fb(open_regular(b, O_RDONLY));
    if (fa.fd < 0 || fb.fd < 0)
        return fa.fd < 0 && fb.fd < 0;
    return compare_contents(fa.fd, fb.fd) == CONTENT_SAME;
}

// Destinations that share a name share one saved original, which must
// then serve them all; otherwise one original would be lost.
int shared_names_fit(void)
{
    std::map<std::string, uint64_t> first;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (g_files[i].skip)
            continue;
        auto [it, added] = first.emplace(g_files[i].name, i);
        if (added)
            continue;
        char *a = fileDef_getFullName(&g_files[it->second], g_files[it->second].base);
        char *b = fileDef_getFullName(&g_files[i], g_files[i].base);
        int fit = one_original(a, b);
        if (!fit)
            display_err_fmt("\nThe destinations %s and %s share the name %s but hold different "
                            "originals (or one is missing): this installer keeps one saved "
                            "original per name and could not give both back.\nNothing was "
                            "changed.\n",
                            a, b, g_files[i].name);
        free(a);
        free(b);
        if (!fit)
            return 0;
    }
    return 1;
}

}  // namespace

int check_existing_files(void)
{
    int to_create = 0;
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (g_files[i].skip)
            continue;
        if (check_one(&g_files[i], &to_create) == STOP) {
            // "overwrite a binary with itself" never says why.
            tell_if_already_installed();
            return 0;
        }
    }
    if (!shared_names_fit())
        return 0;
    if (g_create && !to_create && !g_force)
        create_option_unused();
    return 1;
}
