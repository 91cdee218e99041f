// Where the files of each feature kind go, and the two version checks that
// only ask whether a feature's location exists (DiDI, ReDU).  The exchange's
// location is found in exchange.h.
//
// Each path detection sets the file's `base` when it finds the location and
// returns 1, or leaves `base` alone and returns 0 when the location is not
// known; the path-detection pass then stops the run or marks the file
// `skip`.  An empty base means that the file's `dir` is already absolute.
//
// Call order: the path-detection pass calls the detections once per file;
// the version-check pass calls the checks afterwards.
#ifndef HFX_PLUGINS_FEATURE_LOCATIONS_H
#define HFX_PLUGINS_FEATURE_LOCATIONS_H

#include "payload/payload.h"

// The product root g_extract_location (shared, not copied).  Always 1.
int root_path_detection(fileDef *file);

// The DiDI location from get_didi_reg_path(); 0 when it yields none.
int didi_path_detection(fileDef *file);

// "/usr/zelvo/" from get_redu_reg_path().  Always 1.
int redu_path_detection(fileDef *file);

// "" for the storage appliance's files.  Always 1.
int cofferapp_path_detection(fileDef *file);

// "" for appliance and package-spec files.  Always 1.
int dodav_path_detection(fileDef *file);

// "" for vCenter plug-in files.  Always 1.
int vcenter_path_detection(fileDef *file);

// The SCVMM add-in location from get_swladdin_path(); 0 when it yields none.
int swladdin_path_detection(fileDef *file);

// "/usr/zelvo" (without a trailing "/") for Oracle files of a product patch.
// Always 1.
int ora_path_detection(fileDef *file);

// 1 when the DiDI location exists; 0 when it does not or when there is no
// location.  No message.
int didi_version_check(const fileDef *file);

// 1 when "/usr/zelvo/" exists, else 0.  No message.
int redu_ver_check(const fileDef *file);

#endif
