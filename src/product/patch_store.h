// The patch store below the product root and the paths of this patch in it:
//   R/pack/HFX/V/T   g_pack_uninstall_dir: saved originals, installer copy
//   R/pack[/HFX]/pack.summary, tmp_pack.summary: the installation record
// with R the root (the fixed root of appliance, storage-appliance and
// vCenter plug-in patches), V the installed version's directory and T
// "PET<n>_SET<n>_HFX<n>_<platform>".  Also detects whether the host is an
// appliance (g_on_appliance, declared in driver/flags.h).
//
// Call order: setup_paths() once, after the driver has settled the root and
// before plugin path detection; the paths are read until the process ends.
#ifndef HFX_PRODUCT_PATCH_STORE_H
#define HFX_PRODUCT_PATCH_STORE_H

#include "console/display.h"

extern char g_pack_uninstall_dir[PATH_BUFF_SIZE];
extern char g_pack_summary_file[PATH_BUFF_SIZE];
extern char g_tmp_pack_summary_file[PATH_BUFF_SIZE];

// Reads the installed version, fixes the root of the patch's kind, detects
// an appliance and fills the three path globals.  Ends the process with
// status 255 after printing why when the installed version cannot be
// determined or a path would not fit its buffer.
//
// The host is an appliance (g_on_appliance) when "/etc/dodav-release"
// exists and is larger than 10 bytes (or unreadable) and
// "/etc/quenrel-app-release" does not exist.
void setup_paths(void);

#endif
