#include "transaction/install.h"

#include <cstdlib>
#include <unistd.h>

#include "console/display.h"
#include "driver/flags.h"
#include "payload/filedef.h"
#include "plugins/dispatch.h"
#include "plugins/scripts.h"
#include "plugins/vcenter.h"
#include "product/patch_store.h"
#include "product/version_gate.h"
#include "transaction/backup.h"
#include "transaction/file_checks.h"
#include "transaction/process_gate.h"
#include "transaction/record.h"
#include "transaction/store_check.h"
#include "transaction/writer.h"

namespace
{

int features_fit(void)
{
    if (execute_plugin_version_check())
        return 1;
    display("Can not verify feature versions, cannot continue.\n", 0, 1);
    return 0;
}

// Steps before anything changes: the gates.
int gates_pass(void)
{
    if (!check_swl_version() || !features_fit())
        return 0;
    if (!(g_app || g_vcenter || g_swladdin || g_cofferapp) &&
        !check_service_state(g_services_state))
        return 0;
    return check_existing_files();
}

void roll_back_after_failed_write(void)
{
    display("There was an error during HFX installation!\n", 0, 1);
    display("Rolling back changes that were made.\n", 0, 1);
    if (!rollback_install())
        display("There was an error rolling back failed HFX installation.\n", 0, 1);
}

// The post-install script failed: undo the installation where that is safe.
int post_process_failed(void)
{
    if (g_spec)
        return FAILED_NO_ROLLBACK;
    display("Due to post-processing failure, rolling back changes that were made.\n", 0, 1);
    if (!record_hfx_uninstallation()) {
        display("Error removing HFX installation record.  Rollback not attempted.\n", 0, 1);
        return FAILED_NO_ROLLBACK;
    }
    if (g_vcenter && !vcenter_plugin_processing("stop")) {
        display("Error stopping vcenter.  Rollback not attempted.\n", 0, 1);
        return FAILED_NO_ROLLBACK;
    }
    if (!rollback_install())
        display("There was an error rolling back failed HFX installation.\n", 0, 1);
    if (g_vcenter)
        vcenter_plugin_processing("start");
    return NOT_INSTALLED;
}

// Steps after a complete write: package-spec install, record, service.
int commit(void)
{
    if (g_spec && !execute_rpm_install()) {
        display("Failed to install HFX\n", 0, 1);
        return FAILED_NO_ROLLBACK;
    }
    if (!(g_app || g_cofferapp))
        record_hfx_installation();
    if (g_vcenter && !vcenter_plugin_processing("start"))
        return FAILED_NO_ROLLBACK;
    return INSTALLED;
}

}  // namespace

int install(const char *self_path)
{
    if (!gates_pass() || !store_ready_for_install(self_path))
        return NOT_INSTALLED;
    // Made without following a link below the root.
    int backup_dir = open_store_dir(g_pack_uninstall_dir, 1);
    if (backup_dir >= 0)
        close(backup_dir);
    if (!create_uninstall_files(self_path))
        return NOT_INSTALLED;
    if (g_vcenter && !vcenter_plugin_processing("stop"))
        return NOT_INSTALLED;
    if (!extract_all_files()) {
        roll_back_after_failed_write();
        return NOT_INSTALLED;
    }
    int committed = commit();
    if (committed != INSTALLED)
        return committed;
    display("\nInstallation complete.\n\n", 0, 0);
    if (!g_post_process)
        return INSTALLED;
    display("\nStarting post-processing.\n", 0, 0);
    if (execute_processing("postprocess"))
        return INSTALLED;
    return post_process_failed();
}

int sys_checker(void)
{
    if (!check_swl_version() || !features_fit())
        return 1;
    // The vCenter plug-in is gated here, unlike during installation.
    if (!(g_app || g_swladdin || g_cofferapp) && !check_service_state(g_services_state)) {
        display("We failed check service state\n", 0, 1);
        return 1;
    }
    if (check_existing_files())
        return 0;
    display("\nBig Failure in check existing files \n", 0, 1);
    return 1;
}

// An entry whose feature was not found has no install base: it is listed by
// its directory and name, marked as not located.
int hfx_files(void)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (!file->base) {
            display_fmt(0, 0, "%s/%s (install location not found)\n", file->dir, file->name);
            continue;
        }
        char *path = fileDef_getFullName(file, file->base);
        display(path, 0, 0);
        display("\n", 0, 0);
        free(path);
    }
    return 1;
}
