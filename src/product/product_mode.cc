#include "product/product_mode.h"

#include "state/state.h"

// The SCVMM add-in is a Windows feature; its version file is named with the
// Windows separator where it comes from.  On this platform the add-in's
// files lie below the root the operator gives, so its version file is read
// as root/version.txt with this platform's separator.
static const product_mode k_modes[] = {
    {.name = "appliance",
     .version_file = "/etc/dodav-release",
     .line_marker = "dodav-release = ",
     .empties_root = 1,
     .restores_root = 1,
     .forced_root = "/inst/patch/appliance/backup",
     .version_dir = "DODAV_",
     .record_in_hfx = 1},
    {.name = "storage appliance",
     .version_file = "/etc/cfr-app-release",
     .line_marker = "cfr-app-release = ",
     .empties_root = 1,
     .restores_root = 1,
     .forced_root = "/inst/patch/appliance/backup",
     .version_dir = "COFFERAPP_",
     .record_in_hfx = 1},
    {.name = "vCenter plug-in",
     .version_file = "/opt/TELVswvcPlugin/version.txt",
     .line_marker = "VERSION Telvarin Stashwell Plugin for vCenter",
     .empties_root = 1,
     .restores_root = 0,
     .forced_root = "/var/TELVswvcPlugin/HFX",
     .version_dir = "SWVC_",
     .record_in_hfx = 0},
    {.name = "SCVMM add-in",
     .version_file = "/version.txt",
     .line_marker = "VERSION Telvarin Stashwell SCVMM Add-in",
     .empties_root = 0,
     .restores_root = 0,
     .forced_root = nullptr,
     .version_dir = "TelvSWLAddIn_",
     .record_in_hfx = 0},
    {.name = "product",
     .version_file = nullptr,
     .line_marker = "Stashwell",
     .empties_root = 0,
     .restores_root = 0,
     .forced_root = nullptr,
     .version_dir = "Stashwell_",
     .record_in_hfx = 0},
};

const product_mode *current_product_mode(void)
{
    if (g_app)
        return &k_modes[0];
    if (g_cofferapp)
        return &k_modes[1];
    if (g_vcenter)
        return &k_modes[2];
    if (g_swladdin)
        return &k_modes[3];
    return &k_modes[4];
}
