// The process-wide state of one run, in one place: every flag, location and
// path that more than one module reads.  All are 0 (null, empty) at start;
// each is set at a fixed point of the run, named beside it, and only read
// afterwards.  The patch's own constant metadata and file table live with
// the payload (payload/payload.h).
//
// This is the bottom of the installer's layers: it includes nothing of
// the project, and everything above may read it.
#ifndef HFX_STATE_STATE_H
#define HFX_STATE_STATE_H

#include <cstdint>

// Paths are composed in buffers of this size throughout the installer.
enum { PATH_BUFF_SIZE = 1280 };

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
extern int32_t g_status;              // -status (for wrappers, not in the usage text)
extern int32_t g_verify;              // -verify (for wrappers, not in the usage text)

enum { ARGS_TOPASS_SIZE = 1280 };
// " -force", " -silent", " -no_questions" as met on the command line; handed
// on to the patch's scripts.
extern char g_input_args_topass[ARGS_TOPASS_SIZE];

// Set by product detection: the host is an appliance.
extern int32_t g_on_appliance;

// The root or directory as given (-swlpath, -extractonly), defaulted or typed
// at the path prompt; null until one of these sets it.
extern char *g_extract_location_tmp;
// The last root given with -swlpath, whatever -extractonly gives later:
// where an extraction finds the originals of delta entries.  Null when none
// was given.
extern char *g_swlpath_given;
// The product root (or extract directory) in use: an owned copy of
// g_extract_location_tmp made once the location is settled.  The session log
// opens at the first message after it is set.
extern char *g_extract_location;

// --- Product detection -------------------------------------------------

// The version file in use, appended to the root when it is read: the
// release file of the patch's kind once get_swl_version has picked it, else
// the patch's g_version_file.  (The metadata pointer itself is constant.)
extern const char *g_version_file_in_use;

// The empty root that product detection sets for a moment while it reads an
// absolute version file.  The log waits while g_extract_location points
// here; a root given as "" places the log in "/pack" like any other root.
extern char g_detection_root[1];

// --- Patch store, filled once by setup_paths (product/patch_store.h) ----

extern char g_pack_uninstall_dir[PATH_BUFF_SIZE];     // R/pack/HFX/V/T: saved originals
extern char g_pack_summary_file[PATH_BUFF_SIZE];      // the record "pack.summary"
extern char g_tmp_pack_summary_file[PATH_BUFF_SIZE];  // its temporary twin
// The root R the paths were built from.  Below it nothing in the patch store
// is reached through a link that the ownership rule of common/safe_open.h
// refuses.
extern char g_pack_store_root[PATH_BUFF_SIZE];

// --- Named readings of the flags -----------------------------------------

// Silent or no-questions mode: questions are not asked.
inline int unattended(void)
{
    return g_silent || g_no_questions;
}

// An appliance or storage-appliance patch: fixed root, no record line.
inline int appliance_kind(void)
{
    return g_app || g_cofferapp;
}

// Every flag, location and path back to its state at start.  Tests and the
// fuzz harnesses call it between cases; a run never does.
void reset_process_state(void);

#endif
