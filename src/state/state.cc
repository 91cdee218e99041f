/*
 * Defines the globals declared in state.h. As objects of static storage they start at zero, and
 * reset_process_state puts the flags, locations and path buffers back to that.
 */
#include "state/state.h"

#include <cstring>

#include "common/root_walk.h"

int32_t g_app;
int32_t g_cofferapp;
int32_t g_spec;
int32_t g_vcenter;
int32_t g_swladdin;
int32_t g_sql;

int32_t g_preprocess;
int32_t g_post_process;
int32_t g_pre_proc_uninstall;
int32_t g_post_proc_uninstall;
int32_t g_install_failure_script;

int32_t g_force;
int32_t g_silent;
int32_t g_no_questions;
int32_t g_create;
int32_t g_uninstall;
int32_t g_extract_only;
int32_t g_system_check;
int32_t g_hfx_files_check;
int32_t g_appliance_flag;
int32_t g_display_help;
int32_t g_display_readme;
int32_t g_display_disclaimer;
int32_t g_status;
int32_t g_verify;

char g_input_args_topass[ARGS_TOPASS_SIZE];

int32_t g_on_appliance;

char *g_extract_location_tmp;
char *g_swlpath_given;
char *g_extract_location;

const char *g_version_file_in_use;
char g_detection_root[1];

char g_pack_uninstall_dir[PATH_BUFF_SIZE];
char g_pack_summary_file[PATH_BUFF_SIZE];
char g_tmp_pack_summary_file[PATH_BUFF_SIZE];
char g_pack_store_root[PATH_BUFF_SIZE];

void reset_process_state(void)
{
    // Every int32_t flag defined above appears once in this list, so one loop clears them all; a
    // flag left out would carry over between cases.
    int32_t *const flags[] = {
        &g_app,
        &g_cofferapp,
        &g_spec,
        &g_vcenter,
        &g_swladdin,
        &g_sql,
        &g_preprocess,
        &g_post_process,
        &g_pre_proc_uninstall,
        &g_post_proc_uninstall,
        &g_install_failure_script,
        &g_force,
        &g_silent,
        &g_no_questions,
        &g_create,
        &g_uninstall,
        &g_extract_only,
        &g_system_check,
        &g_hfx_files_check,
        &g_appliance_flag,
        &g_display_help,
        &g_display_readme,
        &g_display_disclaimer,
        &g_status,
        &g_verify,
        &g_on_appliance,
    };
    for (int32_t *flag : flags)
        *flag = 0;
    // Clearing the first byte is enough to make the collected arguments an empty string.
    g_input_args_topass[0] = '\0';
    g_extract_location_tmp = nullptr;
    g_swlpath_given = nullptr;
    g_extract_location = nullptr;
    // The protected root kept by common/root_walk is cleared through its own setter.
    set_protected_root(nullptr);
    g_version_file_in_use = nullptr;
    char *const paths[] = {g_pack_uninstall_dir, g_pack_summary_file, g_tmp_pack_summary_file,
                           g_pack_store_root};
    // Whole buffers are zeroed, not just their first byte.
    for (char *path : paths)
        memset(path, 0, PATH_BUFF_SIZE);
}
