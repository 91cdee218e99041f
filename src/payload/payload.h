// The compiled-in payload: the file table, the chunks that hold each file's
// bytes and the patch metadata.
//
// Everything declared here is defined by the generated data of one patch:
// the sources `hfxgen generate` writes (a `metadata` source and numbered
// chunk sources), or the data region `hfxgen build` writes into the linked
// image itself, laid out alike.  The fixed installer sources see the data
// only through this header and never depend on how many files or chunks a
// patch has.
#ifndef HFX_PAYLOAD_PAYLOAD_H
#define HFX_PAYLOAD_PAYLOAD_H

#include <cstdint>

// One piece of a file's content; constant.  Every chunk of a file but the
// last holds HFX_CHUNK_SIZE bytes.
struct chunk {
    uint64_t size;              // number of bytes in this chunk
    const unsigned char *data;  // the chunk's bytes
};

enum { HFX_CHUNK_SIZE = 64512 };

// One embedded file.  "build" fields are written by the generator and never
// change; "run" fields are zero in the table and set during the run.
struct fileDef {
    uint32_t checksum;               // build: POSIX cksum of the content
    uint32_t num_orig_checksums;     // build: entries in orig_checksums
    const uint32_t *orig_checksums;  // build: accepted checksums of the replaced file, or null
    const char *dir;                 // build: directory; begins with "/" below a base
    const char *base;                // run: root under which dir lies; null until path detection
    const char *name;                // build: file name without directory
    uint32_t num_chunks;             // build: entries in chunks
    const chunk *const *chunks;      // build: the file's chunk list, in content order
    const char *version_tag;     // build: hardware build type or component version; "" when unused
    int32_t tag_in_master;       // build: version_tag is checked against the master version file
    const char *java_release;    // build: release string of a Java GUI file, else null
    int32_t required;            // build: a feature that cannot be located stops the run
    const char *plugin;          // build: feature kind, null for a plain product file
    int32_t optional;            // build: a missing destination is skipped
    int32_t create;              // build: the destination may be created
    int32_t skip;                // run: takes no part in install, uninstall and listings
    int32_t was_missing;         // run: the destination could not be opened before install
    int32_t allow_identical;     // build: installing over an identical file is allowed
    int32_t replace_symlink;     // build: a symbolic-link loop at the destination is replaced
    int32_t spec_install_sh;     // build: the package-spec install runs "install.sh"
    int32_t no_version_check;    // build: the feature version check skips this file
    int32_t is_preprocess;       // build: the pre-install script
    int32_t is_postprocess;      // build: the post-install script
    int32_t is_pre_uninstall;    // build: the pre-uninstall script
    int32_t is_post_uninstall;   // build: the post-uninstall script
    int32_t is_install_failure;  // build: the install-failure script
    int32_t written;             // run: the destination was opened for writing
    int32_t created;             // run: the destination did not exist, no original saved
};

// The file table, in the generator's order; every pass over files uses it.
// The array is writable (run fields); chunk records and bytes are constant.
extern fileDef g_files[];
extern const uint64_t g_nFiles;

// Patch metadata, set by the generator and never changed at run time.
extern const char *const g_target_sw_version;      // target product version
extern const char *const g_target_sw_version_min;  // lowest accepted installed version
extern const char *const g_target_sw_version_max;  // highest accepted installed version
extern const uint32_t g_parent_ticket;             // PET number
extern const uint32_t g_service_ticket;            // SET number, also the readme's bug ID
extern const uint32_t g_hfx_num;                   // HFX number
extern const char *const g_target_platform;        // platform name of the build
extern const char *const g_product;                // product code; "COF-A" is the storage appliance
extern const char *const g_readme_text;            // the readme's "Additional Notes"
extern const char *const g_legal_disclaimer;       // format with exactly one %s (the product name)
extern const char *const g_version_file;           // product version file below the root
extern const char *const g_master_version_file;    // master version file below the root
extern const int16_t g_services_state;             // 0 stop all, 1 stop those named, 2 keep running
extern const int32_t g_internal;                   // internal test patch

#endif
