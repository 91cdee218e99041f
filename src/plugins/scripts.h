// The patch's own scripts: the script runner for the five roles, and the
// package-spec install that runs an installed script between two package
// listings.
#ifndef HFX_PLUGINS_SCRIPTS_H
#define HFX_PLUGINS_SCRIPTS_H

// Writes, runs and deletes every script of `role` ("preprocess",
// "postprocess", "uninstall_pre", "uninstall_post", "install_failure").
// 1 when all ran with status 0 (or none matched), 0 on the first failure
// (printed).
int execute_processing(const char *role);

// Runs every package-spec script where the writer put it, recording the
// package list before and after and their difference in the backup
// directory.  1 when every script could be started, 0 when the shell could
// not run one.  Ends the process with status 1 when the root is not set or a
// script is not executable.
int execute_rpm_install(void);

// 1 when the caller may execute `path`; otherwise 0 after "ERROR, Unable to
// execute <path>" (the process goes on; callers decide).
int check_executable(const char *path);

#endif
