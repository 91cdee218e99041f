// The installed product version, read from the version file of the patch's
// kind (see product_mode.h).
//
// Call order: after the driver has settled g_extract_location; setup_paths
// calls get_swl_version first, the installed-version gate again later.
#ifndef HFX_PRODUCT_INSTALLED_VERSION_H
#define HFX_PRODUCT_INSTALLED_VERSION_H

enum { VERSION_BUFF_SIZE = 2056 };

// The version file in use, appended to the root when it is read: the
// release file of the patch's kind once get_swl_version has picked it, else
// the patch's g_version_file.  (The metadata pointer itself is constant.)
extern const char *g_version_file_in_use;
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
