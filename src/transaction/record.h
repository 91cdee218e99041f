// The installation record "pack.summary": one identifier line per installed
// patch.  Installing adds this patch's line, uninstalling removes it; other
// lines are carried over unchanged.  Every change replaces the file whole
// (temporary twin, flushed, renamed over it), so a crash leaves either the
// old or the new complete record.
#ifndef HFX_TRANSACTION_RECORD_H
#define HFX_TRANSACTION_RECORD_H

#include <string>
#include <vector>

#include "common/fd_io.h"  // read_result

// "HFX_<target>_PET<n>_SET<n>_HFX<n>", newly allocated (caller frees), or
// null after "Malloc error, critical failure".
char *get_product_id(void);

// The identifier as a string, or "" after the allocation message.
std::string product_id_text(void);

// 1 when a line of the record belongs to the patch whose identifier is `id`:
// the line holds `id` not followed by a digit (HFX 3 does not own HFX 31).
int record_line_matches(const char *line, const char *id);

// Reads the whole record into `text` as root may read it below the root
// (a regular file reached without a link): READ_DONE, READ_NONE, or
// READ_FAILED (errno set; no message).
read_result record_read(std::string *text);

// The record's lines, each without its "\n" (a last line may lack one).
std::vector<std::string> record_lines(const std::string &text);

// Whether the record holds a line of the patch (no record holds none);
// RECORD_UNREADABLE with errno set when it cannot be read (no message).
enum record_listing { RECORD_NOT_LISTED, RECORD_LISTED, RECORD_UNREADABLE };
record_listing record_lists_patch(void);

// After a refusal whose own words would lead an administrator astray: one
// line on the error stream that tells the patch's state by the record, when
// the record can say it (appliance patches keep no line: nothing).
//   "HFX_... is already installed under ROOT; nothing was changed."
//   "HFX_... is not installed under ROOT; there is nothing to uninstall."
void tell_if_already_installed(void);
void tell_if_not_installed(void);

// Adds the patch's line unless present.  1 when the record holds it
// afterwards, 0 after printing why not.
int record_hfx_installation(void);

// Removes every line of the patch.  1 on success (an empty record file
// included), 0 after printing why not.  Appliance patches keep no line: 1.
int record_hfx_uninstallation(void);

#endif
