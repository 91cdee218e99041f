#include "product/product_mode.h"

#include "state/state.h"

// The SCVMM add-in is a Windows feature; its version file is named with the
// Windows separator where it comes from.  On this platform the add-in's
// files lie below the root the operator gives, so its version file is read
// as root/version.txt with this platform's separator.
static const product_mode k_modes[] = {
    {"appliance", "/etc/dodav-release", "dodav-release = ", 1, 1, "/inst/patch/appliance/backup",
     "DODAV_", 1},
    {"storage appliance", "/etc/cfr-app-release", "cfr-app-release = ", 1, 1,
     "/inst/patch/appliance/backup", "COFFERAPP_", 1},
    {"vCenter plug-in", "/opt/TELVswvcPlugin/version.txt",
     "VERSION Telvarin Stashwell Plugin for vCenter", 1, 0, "/var/TELVswvcPlugin/HFX", "SWVC_", 0},
    {"SCVMM add-in", "/version.txt", "VERSION Telvarin Stashwell SCVMM Add-in", 0, 0, nullptr,
     "TelvSWLAddIn_", 0},
    {"product", nullptr, "Stashwell", 0, 0, nullptr, "Stashwell_", 0},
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
