// Process-wide flags and locations, all 0 (null) at start.  Each is set at a
// fixed point of the run, named beside it, and only read afterwards.
#ifndef HFX_DRIVER_FLAGS_H
#define HFX_DRIVER_FLAGS_H

#include <cstdint>

// Patch kind, set once by start-up from g_product and the files' plugins.
extern int32_t g_app;        // appliance patch (DODAV or INSTSPEC file, not COF-A)
extern int32_t g_cofferapp;  // storage-appliance patch (g_product is "COF-A")
extern int32_t g_spec;       // package-spec patch (an INSTSPEC file)
extern int32_t g_vcenter;    // vCenter plug-in patch (a swvcplugin file, not COF-A)
extern int32_t g_swladdin;   // SCVMM add-in patch (a TelvSWLAddIn file, not COF-A)
extern int32_t g_sql;        // SQL patch (an SQL file, not COF-A)

// Scripts the patch carries, set by start-up from the files' role flags.
extern int32_t g_preprocess;              // pre-install script
extern int32_t g_post_process;            // post-install script
extern int32_t g_pre_proc_uninstall;      // pre-uninstall script
extern int32_t g_post_proc_uninstall;     // post-uninstall script
extern int32_t g_install_failure_script;  // install-failure script

// Options, set by the command-line parse.
extern int32_t g_force;               // -force
extern int32_t g_silent;              // -silent (cleared again with -extractonly)
extern int32_t g_no_questions;        // -no_questions
extern int32_t g_create;              // -create
extern int32_t g_uninstall;           // -uninstall
extern int32_t g_extract_only;        // -extractonly
extern int32_t g_system_check;        // -system_check
extern int32_t g_hfx_files_check;     // -hfx_files
extern int32_t g_appliance_flag;      // -appliance
extern int32_t g_display_help;        // -help, -h
extern int32_t g_display_readme;      // -readme, -r
extern int32_t g_display_disclaimer;  // -disclaimer

enum { ARGS_TOPASS_SIZE = 1280 };
// " -force", " -silent", " -no_questions" as met on the command line; handed
// on to the patch's scripts.
extern char g_input_args_topass[ARGS_TOPASS_SIZE];

// Set by product detection: the host is an appliance.
extern int32_t g_on_appliance;

// The root or directory as given (-swlpath, -extractonly), defaulted or typed
// at the path prompt; null until one of these sets it.
extern char *g_extract_location_tmp;
// The product root (or extract directory) in use: an owned copy of
// g_extract_location_tmp made once the location is settled.  The session log
// opens at the first message after it is set.
extern char *g_extract_location;

#endif
