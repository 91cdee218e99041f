// What the feature checks decide from a version marker: its HFX number, the
// already-patched verdict, the split of a dotted feature version into its
// one-character part and its rest, the general comparison with the target
// version and the appliance rule.  The tool checks and the exchange check
// share them.
//
// Call order: none; every function stands alone.  Texts returned are newly
// allocated and owned by the caller.
#ifndef HFX_PLUGINS_VERSION_RULES_H
#define HFX_PLUGINS_VERSION_RULES_H

#include <cstdint>

#include "payload/payload.h"

// Reads the leading decimal integer of `text` (leading blanks and a sign
// accepted; text that is not a number reads 0) into *value.  1 on success,
// 0 when the number does not fit 32 bits (*value is then untouched).
int leading_int32(const char *text, int32_t *value);

// The HFX number of a marker text that holds "HFX": the leading integer after
// its first "HFX".  1 with *number set when a "_" follows that "HFX"
// somewhere, 0 when none does (the marker then counts for nothing).  A number
// beyond 32 bits counts as the largest (or smallest) one.
int hfx_marker_number(const char *text, int32_t *number);

// The verdict on an installed file that already belongs to an HFX: shows
// "\nFile: <path> is already an HFX.\nIt contains static string: <kept>\n"
// on the error stream, then 1 (go on) with force; 0 after "Re-run with force
// option to continue and overwrite file.\n" in silent or no-questions mode;
// else the operator's answer to "\nWould you like to continue?".
int hfx_already_patched(const char *path, const char *kept);

// Splits version `text`: the returned part is the one character at index 4
// when index 3 holds "." (the empty text when the text ends there, or when
// the text has at most 3 characters), else null.  When index 5 holds "."
// the rest, everything from index 6, is stored into *rest_out; otherwise
// *rest_out is left as the caller set it (set it to null first).
char *get_dodav_minor_version(const char *text, char **rest_out);

// The same split for exchange versions.
char *get_pbx_minor_version(const char *text, char **rest_out);

// The rule on the rests of a target (`target_rest`) and an installed
// (`file_rest`) version, either null when absent: 1 when acceptable.
// `same_part` says whether the one-character parts were found equal.
int rests_acceptable(const char *target_rest, const char *file_rest, int same_part);

// General comparison: the kept marker text against g_target_sw_version, each
// taken after its first "_".  `path` is named in messages.  1 when the
// target is the same as or later than the marker, 0 after printing why not.
int plugin_version_comparison(const fileDef *file, const char *kept, const char *path);
int plugin_version_comparison_for_target(const char *kept, const char *path, const char *target);

// Appliance rule: the kept marker text against static string `target`.
// 1 when acceptable, 0 after printing why not.
int dodav_version_comparison(const char *kept, const char *path, const char *target);

// "This HFX is not compatible with the version: <kept> From file: <path>\n"
// on the error stream, in pieces.
void report_not_compatible(const char *kept, const char *path);

// "Critical error while processing static string of file: <path>\n" on the
// error stream, in pieces.
void report_bad_static_string(const char *path);

#endif
