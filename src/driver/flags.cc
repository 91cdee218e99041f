/*
 * Defines every flag and buffer that the header declares. As objects with static storage, each
 * starts as zero or null before main runs.
 */
#include "driver/flags.h"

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

// Starts zero-filled, so it holds no options until the command-line parse appends one.
char g_input_args_topass[ARGS_TOPASS_SIZE];

int32_t g_on_appliance;

char *g_extract_location_tmp;
char *g_extract_location;
