// The install and uninstall flow after the banner: disclaimer, base
// directory, readme, patch-store paths, install locations, then exactly one
// of system check, file listing, uninstall or install.
#include <cstdlib>
#include <cstring>

#include "common/checked.h"
#include "common/root_walk.h"
#include "console/directories.h"
#include "console/display.h"
#include "console/prompt.h"
#include "driver/driver.h"
#include "payload/delta.h"
#include "plugins/dispatch.h"
#include "plugins/scripts.h"
#include "product/patch_store.h"
#include "state/state.h"
#include "transaction/install.h"
#include "transaction/product_lock.h"
#include "transaction/recovery.h"
#include "transaction/store_check.h"
#include "transaction/uninstall.h"

namespace
{

enum { MAX_ROOT_LENGTH = 1024, GO_ON = -1 };

int acknowledge_disclaimer(void)
{
    if (unattended()) {
        display_disclaimer(nullptr);
        display_out(
            "\nRunning in silent or no_questions mode, assuming disclaimer is acknowledged.\n");
        return GO_ON;
    }
    if (g_force || g_system_check || g_hfx_files_check)
        return GO_ON;
    display_disclaimer(nullptr);
    if (confirm("\nDo you acknowledge this disclaimer? "))
        return GO_ON;
    display_err("\nThis installer cannot continue if the disclaimer is not acknowledged.\n");
    return 1;
}

// Asks until a path that exists is typed.  The end of standard input ends
// the run: the prompt would otherwise repeat forever.
int prompt_for_path(void)
{
    for (;;) {
        display_out("Please enter the full path (e.g. \"/usr/zelvo\"): ");
        fflush(stdout);
        char *line = read_line(stdin);
        if (!line) {
            display_err("\nNo path was entered before the end of input, exiting.\n");
            return 1;
        }
        display_log(line);
        display_log("\n");
        g_extract_location_tmp = xstrdup(line);
        if (dir_exists(g_extract_location_tmp))
            return GO_ON;
        display_err("Directory not found.\n");
    }
}

int confirm_base_directory(void)
{
    int exists = dir_exists(g_extract_location_tmp);
    display_out(
        g_uninstall
            ? "\nThis installer will use the following as the base uninstallation directory:\n  "
            : "\nThis installer will use the following as the base installation directory:\n  ");
    display_out(g_extract_location_tmp);
    if (!exists) {
        display_err("\nDirectory not found.\n");
        if (unattended()) {
            display_err("Please run in interactive/default mode (without silent and without no "
                        "questions options) and provide the path.\n");
            return 1;
        }
    }
    if (unattended()) {
        display_out("\nRunning in silent or no_questions mode, assuming directory is correct.\n");
        return GO_ON;
    }
    if (exists && confirm("\n\nIs this the correct path? "))
        return GO_ON;
    return prompt_for_path();
}

int acknowledge_readme(void)
{
    display_readme(nullptr, 0);
    if (unattended()) {
        display_out("\nRunning in silent or no_questions mode, assuming readme is acknowledged.\n");
        return GO_ON;
    }
    if (confirm("Continue?"))
        return GO_ON;
    display_out("\nThis installer is exiting now\n");
    return 1;
}

// The product root is settled: from now on root reaches nothing below it
// through a link its owner could have planted.
void settle_root(void)
{
    g_extract_location = xstrdup(g_extract_location_tmp);
    set_protected_root(g_extract_location);
}

int settle_base_directory(void)
{
    if (g_force || g_system_check || g_hfx_files_check) {
        settle_root();
        return GO_ON;
    }
    if (!appliance_kind()) {
        int status = confirm_base_directory();
        if (status != GO_ON)
            return status;
    }
    settle_root();
    return acknowledge_readme();
}

void run_install_failure_script(void)
{
    if (!g_install_failure_script)
        return;
    display_out("\nStarting install failure processing.\n");
    execute_processing("install_failure");
}

// Installation and uninstallation first make sure the patch store leads
// nowhere else, then hold the product's lock, and deal with an interrupted
// earlier run of this patch before anything else.
recovery_result take_over_product(const char *argv0)
{
    int store_ready = g_uninstall ? store_ready_for_uninstall() : store_ready_for_install(argv0);
    if (!store_ready || !lock_product())
        return RECOVERY_REFUSED;
    return recover_interrupted_run();
}

// The exit status of a run that ends with the recovery.
int status_after(recovery_result result)
{
    return result == RECOVERY_DONE ? 0 : 1;
}

int run_uninstall(const char *argv0)
{
    recovery_result taken = take_over_product(argv0);
    if (taken != RECOVERY_GO_ON)
        return status_after(taken);
    if (g_pre_proc_uninstall) {
        display_out("\nStarting pre-process uninstall.\n");
        if (!execute_processing("uninstall_pre"))
            return 1;
    }
    return uninstall(g_pack_uninstall_dir);
}

int run_install(const char *argv0)
{
    recovery_result taken = take_over_product(argv0);
    if (taken != RECOVERY_GO_ON)
        return status_after(taken);
    if (g_preprocess) {
        display_out("\nStarting pre-processing.\n");
        if (!execute_processing("preprocess")) {
            run_install_failure_script();
            return 1;
        }
    }
    switch (install(argv0)) {
    case INSTALLED:
        return 0;
    case NOT_INSTALLED:
        run_install_failure_script();
        return 1;
    default:
        return 1;
    }
}

}  // namespace

int run_install_flow(const char *argv0)
{
    int status = acknowledge_disclaimer();
    if (status != GO_ON)
        return status;
    if (!g_extract_location_tmp)
        g_extract_location_tmp = get_default_extract_location();
    status = settle_base_directory();
    if (status != GO_ON)
        return status;
    remove_end_pathseparator();
    if (strlen(g_extract_location) > MAX_ROOT_LENGTH) {
        display_err("\nExtract location is too long, exiting for safety");
        return 1;
    }
    setup_paths();
    // Delta entries are rebuilt from the originals this run saves, never
    // from the files it writes over.
    set_reference_opener(open_saved_original);
    if (!execute_plugin_path_detection())
        return 1;
    // An interrupted run makes the gates meaningless until it is recovered;
    // a store the installation would refuse fails the check as well.
    if (g_system_check)
        return report_interrupted_run() || !store_ready_for_install(argv0) ? 1 : sys_checker();
    if (g_hfx_files_check) {
        report_interrupted_run();
        hfx_files();
        return 0;
    }
    if (g_uninstall)
        return run_uninstall(argv0);
    return run_install(argv0);
}
