// Version checks of feature files through external tools: the appliance
// ("strings | grep"), the storage appliance (the same with its own marker),
// the SCVMM add-in (PowerShell's file version information) and the vCenter
// plug-in archive ("unzip -p" of its manifest).
//
// Each check runs its tool on the file installed at the patch file's
// destination, keeps the marker line of the highest HFX number (or, without
// one, the member's plain marker line), asks before going on over an already
// patched file, and compares the kept marker with the target version.
// Every path is handed to the shell single-quoted.
//
// Call order: after the path-detection pass has set the file's base; the
// version-check pass calls them.  A file without a base has nothing
// installed to look at and passes.
#ifndef HFX_PLUGINS_TOOL_CHECKS_H
#define HFX_PLUGINS_TOOL_CHECKS_H

#include "payload/payload.h"

enum tool_kind { TOOL_DODAV, TOOL_COFFERAPP, TOOL_SWLADDIN, TOOL_VCENTER };

// 1 when the installed file may be replaced (also when nothing is installed
// there), 0 after printing why not.  End the process with status 1 after
// their message when the tool cannot be started.  The target is
// g_target_sw_version.
int dodav_version_check(const fileDef *file);
int cofferapp_version_check(const fileDef *file);
int swladdin_version_check(const fileDef *file);
int vcenter_version_check(const fileDef *file);

// The check of `kind` against the static string `target`.
int tool_version_check_for_target(tool_kind kind, const fileDef *file, const char *target);

#endif
