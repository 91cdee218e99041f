/*
 * Turns version marker texts into the decisions the feature checks need: an HFX number, the
 * already-patched verdict and whether the target version accepts an installed one. The general
 * comparison hands the texts after each first "_" to is_same_or_later_version. The appliance rule
 * splits both texts with get_dodav_minor_version, compares their one-character parts with
 * same_parts, then their rests with rests_acceptable. The already-patched verdict reads g_force,
 * and every message goes to the error stream.
 */
#include "plugins/version_rules.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/checked.h"
#include "console/display.h"
#include "console/prompt.h"
#include "product/versions.h"
#include "state/state.h"

// The already-patched message is formatted in at most this many bytes; a
// longer path or marker is cut in the message only.
enum { VERDICT_BUFF_SIZE = 4096 };

int leading_int32(const char *text, int32_t *value)
{
    // errno is cleared first because strtol sets it only on overflow, so a stale ERANGE would
    // reject a good number. With a 64-bit long, "3000000000" passes strtol but fails the INT32_MAX
    // test.
    errno = 0;
    char *end;
    long number = strtol(text, &end, 10);
    if (errno == ERANGE || number > INT32_MAX || number < INT32_MIN)
        return 0;
    *value = static_cast<int32_t>(number);
    return 1;
}

int hfx_marker_number(const char *text, int32_t *number)
{
    const char *after = strstr(text, "HFX");
    // Any "_" after the first "HFX" counts, however far away: "xHFX12 a_b" yields 12, while
    // "HFX12" alone yields 0.
    if (!after || !strchr(after + 3, '_'))
        return 0;
    // strtol stops at the "_"; a number too long for 32 bits still marks a
    // patch, so it saturates instead of wrapping into something else.
    long value = strtol(after + 3, nullptr, 10);
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    *number = static_cast<int32_t>(value);
    return 1;
}

int hfx_already_patched(const char *path, const char *kept)
{
    char message[VERDICT_BUFF_SIZE];
    format_fits(message, sizeof message,
                "\nFile: %s is already an HFX.\nIt contains static string: %s\n", path, kept);
    display_err(message);
    // Force is checked before unattended mode, so a forced unattended run goes on without the
    // hint.
    if (g_force)
        return 1;
    if (unattended()) {
        display_err("Re-run with force option to continue and overwrite file.\n");
        return 0;
    }
    return confirm("\nWould you like to continue?");
}

char *get_dodav_minor_version(const char *text, char **rest_out)
{
    if (strnlen(text, 4) <= 3)
        return xstrdup("");
    if (text[3] != '.')
        return nullptr;
    char part[2] = {text[4], '\0'};
    // Index 5 is read only when index 4 holds a character, never beyond the
    // terminator.
    if (text[4] != '\0' && text[5] == '.')
        *rest_out = xstrdup(text + 6);
    return xstrdup(part);
}

char *get_pbx_minor_version(const char *text, char **rest_out)
{
    return get_dodav_minor_version(text, rest_out);
}

int rests_acceptable(const char *target_rest, const char *file_rest, int same_part)
{
    // A target without a rest accepts only a file without one whose part matched.
    if (!target_rest)
        return !file_rest && same_part;
    // A target with a rest accepts a file without one, whatever the parts.
    if (!file_rest)
        return 1;
    if (begins_with_letter(target_rest) || begins_with_letter(file_rest))
        return strcmp(target_rest, file_rest) == 0;
    int32_t target_number, file_number;
    if (!leading_int32(target_rest, &target_number) || !leading_int32(file_rest, &file_number))
        return 0;
    // With equal parts, target rest "12" accepts file rest "9" but not "15".
    return same_part && file_number <= target_number;
}

void report_not_compatible(const char *kept, const char *path)
{
    display_err("This HFX is not compatible with the version: ");
    display_err(kept);
    display_err(" From file: ");
    display_err(path);
    display_err("\n");
}

void report_bad_static_string(const char *path)
{
    display_err("Critical error while processing static string of file: ");
    display_err(path);
    display_err("\n");
}

int plugin_version_comparison_for_target(const char *kept, const char *path, const char *target)
{
    const char *target_version = strchr(target, '_');
    if (!target_version) {
        report_malformed_target("Internal error: target version appears malformed, version: ",
                                target);
        return 0;
    }
    const char *marker_version = strchr(kept, '_');
    if (!marker_version) {
        report_bad_static_string(path);
        return 0;
    }
    // The target's text goes first, the marker's second: "X_5.1" against "Y_5.0" compares "5.1"
    // with "5.0".
    if (is_same_or_later_version(target_version + 1, marker_version + 1))
        return 1;
    report_not_compatible(kept, path);
    return 0;
}

int plugin_version_comparison(const fileDef *file, const char *kept, const char *path)
{
    (void)file;  // the record names no more than the path already does
    return plugin_version_comparison_for_target(kept, path, g_target_sw_version);
}

// Whether the one-character parts of two versions are the same.
static int same_parts(const char *target_part, const char *file_part)
{
    if (begins_with_letter(target_part) || begins_with_letter(file_part))
        return strcmp(target_part, file_part) == 0;
    int32_t target_number, file_number;
    return leading_int32(target_part, &target_number) && leading_int32(file_part, &file_number) &&
           target_number == file_number;
}

// 1 when `target_version` accepts `file_version` (both the texts after "_").
static int appliance_versions_fit(const char *target_version, const char *file_version)
{
    // The rests start null because the split leaves them untouched when a text has no rest, and
    // free(nullptr) is then harmless.
    char *target_rest = nullptr;
    char *file_rest = nullptr;
    char *target_part = get_dodav_minor_version(target_version, &target_rest);
    char *file_part = get_dodav_minor_version(file_version, &file_rest);
    int fits;
    if (target_part && !file_part)
        fits = 1;  // a target with a part accepts a file without one at once
    else
        fits = rests_acceptable(target_rest, file_rest,
                                target_part ? same_parts(target_part, file_part) : !file_part);
    free(target_rest);
    free(file_rest);
    free(target_part);
    free(file_part);
    return fits;
}

int dodav_version_comparison(const char *kept, const char *path, const char *target)
{
    const char *target_version = strchr(target, '_');
    if (!target_version) {
        report_malformed_target("Internal error: target DODAV version appears malformed, version: ",
                                target);
        return 0;
    }
    const char *file_version = strchr(kept, '_');
    if (!file_version) {
        report_bad_static_string(path);
        return 0;
    }
    if (appliance_versions_fit(target_version + 1, file_version + 1))
        return 1;
    report_not_compatible(kept, path);
    return 0;
}
