// The private branch exchange: its install directory, the refusal to go on
// while its daemon runs, and the version check of an exchange binary by the
// "Private Branch Exchange VERSION:" marker built into it.
//
// Call order: the path-detection pass calls ovpbx_path_detection for every
// exchange file (it checks the daemon each time); the version-check pass
// calls ovpbx_version_check afterwards.
#ifndef HFX_PLUGINS_EXCHANGE_H
#define HFX_PLUGINS_EXCHANGE_H

#include "payload/payload.h"

// Sets the file's base to "/opt/ORVApbx/" and returns 1 when that directory
// exists and the daemon is not running; 0 after "Could not access: " and the
// directory when it does not exist.  Ends the process with status 1 when the
// daemon runs or its state cannot be read.
int ovpbx_path_detection(fileDef *file);

// Returns when the exchange daemon is not running.  Ends the process with
// status 1 after its message when it runs, or when its status command cannot
// be started or cannot be run by the shell (its state is then unknown).
void ovpbx_running(void);

// 1 when the installed exchange binary may be replaced by the file, whose
// version_tag holds the target exchange version ("v" and a version); 0 when
// it cannot be opened (no message) or after printing why not.  A file without
// a base has nothing installed to look at and passes.
int ovpbx_version_check(const fileDef *file);

// The version text of an exchange marker: after "Private Branch Exchange
// VERSION:" and any blanks, one optional "v" or "V", then up to the next
// blank or the end of the marker; it must begin with a digit.  Newly
// allocated, caller frees; null when the marker has no version text.
char *get_pbx_marker_version(const char *marker);

#endif
