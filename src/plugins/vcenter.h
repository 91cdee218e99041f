// The vCenter plug-in's service: stopped before its files change and started
// again afterwards; an unpacked web archive is removed with its archive.
#ifndef HFX_PLUGINS_VCENTER_H
#define HFX_PLUGINS_VCENTER_H

#include "payload/payload.h"

// Runs the plug-in's init script with `option` ("stop", "start",
// "restart").  1 when the script was run (whatever its status), 0 after
// printing why not.
int vcenter_plugin_processing(const char *option);

// After `file` was written or restored at `path`: when its name holds
// ".war", removes the directory `path` without its last extension.  1 when
// nothing was to be done or the removal succeeded, 0 after printing why not.
int remove_unpacked_war_dir(const char *path, const fileDef *file);

#endif
