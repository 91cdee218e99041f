// Install locations of features that are not found below the product root:
// the DiDI component and the SCVMM add-in (kept by the platform those features
// run on) and the ReDU component (fixed).
//
// Call order: none; the path-detection pass, the DiDI and ReDU checks and the
// readme call them as they need a location.
#ifndef HFX_PLUGINS_PLATFORM_LOOKUP_H
#define HFX_PLUGINS_PLATFORM_LOOKUP_H

enum { REDU_PATH_SIZE = 1280 };

// The DiDI component's install directory, or null when the host keeps no
// record of one.  Linux never does: always null here.
const char *get_didi_reg_path(void);

// The SCVMM add-in's install directory, or null when the host keeps no
// record of one.  Linux never does: always null here.
const char *get_swladdin_path(void);

// Fills the static REDU_PATH_SIZE-byte buffer with "/usr/zelvo/" and
// returns it; every ReDU file's base points at this buffer.
const char *get_redu_reg_path(void);

#endif
