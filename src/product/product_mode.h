// The kind of product a patch is for, and what follows from it: where the
// installed version is read, which line holds it, the fixed root of the kind
// and how the patch store below the root is named.
//
// Call order: current_product_mode() after start-up has set the kind flags.
#ifndef HFX_PRODUCT_PRODUCT_MODE_H
#define HFX_PRODUCT_PRODUCT_MODE_H

struct product_mode {
    const char *name;          // for messages and tests: "product", "appliance", ...
    const char *version_file;  // appended to the root (emptied for the release files);
                               // null: the patch's own g_version_file
    const char *line_marker;   // a line holding this text holds the version
    int empties_root;          // the version file is read with an empty root
    int restores_root;         // ... and the root is put back after success
    const char *forced_root;   // fixed product root of the kind, or null
    const char *version_dir;   // prefix of the version directory ("DODAV_")
    int record_in_hfx;         // "pack.summary" lies in root/pack/HFX, not root/pack
};

// The row of the first kind flag set, in the order g_app, g_cofferapp,
// g_vcenter, g_swladdin; the product row when none is set.  Never null.
const product_mode *current_product_mode(void);

#endif
