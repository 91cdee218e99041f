// The installed product version, read from the version file of the patch's
// kind (see product_mode.h).
//
// Call order: after the driver has settled g_extract_location; setup_paths
// calls get_swl_version first, the installed-version gate again later.
#ifndef HFX_PRODUCT_INSTALLED_VERSION_H
#define HFX_PRODUCT_INSTALLED_VERSION_H

enum { VERSION_BUFF_SIZE = 2056 };

// The version file in use (g_version_file_in_use, state/state.h), or the
// patch's g_version_file before product detection picked another.
const char *version_file_in_use(void);

// Reads the installed version: the text after the last space of the first
// line of the version file that holds the kind's marker text.  Returns a
// static buffer of VERSION_BUFF_SIZE bytes that the next call overwrites, or
// null after printing why.
//
// Appliance and storage-appliance patches read their release file with the
// root emptied and put the root back afterwards; vCenter plug-in patches
// leave it empty after a success (setup_paths then sets its fixed root).
// After a failure every kind puts back the root it found, so the messages of
// the failing run still reach the session log under that root.
char *get_swl_version(void);

#endif
