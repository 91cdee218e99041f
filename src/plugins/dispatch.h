// The dispatch on feature kinds (a file's `plugin`): the path-detection pass,
// which gives every file its install base, and the version-check pass, which
// asks kind by kind whether the installed feature may take the patch.  Which
// detection and which check a kind gets depends on whether this is a
// storage-appliance patch (g_cofferapp).
//
// Call order: the driver runs execute_plugin_path_detection once, after the
// patch-store paths are set up and before anything uses a file's full name;
// the install sequence and the system check run execute_plugin_version_check
// afterwards (possibly more than once).
#ifndef HFX_PLUGINS_DISPATCH_H
#define HFX_PLUGINS_DISPATCH_H

// 1 when every file has its base or was marked `skip` (a feature not found
// for a file that is not required); 0 after printing why the run must stop.
// Ends the process with status 1 when the product root is not set, or when
// the exchange daemon runs.
int execute_plugin_path_detection(void);

// 1 when every examined feature passed, 0 when one failed (after its
// message).  Ends the process with status 1 when the product root is not set
// or a check's tool cannot be started.
int execute_plugin_version_check(void);

#endif
