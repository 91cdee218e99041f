// The version-marker scan of a file about to be replaced.
//
// A marker is a run of printable characters (0x20..0x7E) that begins with
// "@(#) Stashwell_", "(#) Stashwell_", "@(#) KD_" or "@(#) KDDE_".  A marker
// holding "HFX<n>_" with n > 0 marks a file a patch has written (patched-file
// marker); a "Stashwell" marker without "HFX" names the product release the
// file comes from (plain marker).  The scan keeps the patched-file marker
// with the highest number, else the plain marker of the latest release.
//
// Verdicts: an already patched file may be replaced only with force, in a
// system check, or when the operator agrees; a file from a release whose
// sub-part is later than the target's is refused (force does not help).
//
// Call order: after start-up; the pre-install file checks call
// check_version_info on every existing destination.
#ifndef HFX_PRODUCT_MARKER_SCAN_H
#define HFX_PRODUCT_MARKER_SCAN_H

enum { MARKER_BUFF_SIZE = 4096 };

// 1 when the existing file at `path` may be replaced, 0 when not (after
// printing why, except when the file cannot be opened).  `out_marker` is
// null or room for MARKER_BUFF_SIZE bytes: it receives the patched-file
// marker when one was found.  The target is g_target_sw_version.
int check_version_info(const char *path, char *out_marker);

// The same against the static string `target`.
int check_version_info_for_target(const char *path, char *out_marker, const char *target);

#endif
