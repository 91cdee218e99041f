// The hardware build-type check: every file of the patch that carries a
// `version_tag` must fit the installed product's build, named in the
// product's version file (or, for files with `tag_in_master`, its master
// version file).
//
// Call order: after setup_paths (the version file in use and the root are
// those it left); called by the installed-version gate.
#ifndef HFX_PRODUCT_HARDWARE_H
#define HFX_PRODUCT_HARDWARE_H

// 1 when every file's tag fits the installed build, 0 after reporting every
// file that does not (or why the build could not be read).
int check_hardware(void);

#endif
