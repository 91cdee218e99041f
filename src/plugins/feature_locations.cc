/*
 * Gives each file its install base by feature kind, and checks two features only by whether their
 * location exists. Only the DiDI and add-in detections can fail, when their lookup yields nothing;
 * the others store the product root, a fixed string or the ReDU lookup's result.
 */
#include "plugins/feature_locations.h"

#include "console/directories.h"
#include "plugins/platform_lookup.h"
#include "state/state.h"

int root_path_detection(fileDef *file)
{
    // Only the pointer is stored, so the file's base is valid only as long as the product root's
    // string is.
    file->base = g_extract_location;
    return 1;
}

int didi_path_detection(fileDef *file)
{
    const char *location = get_didi_reg_path();
    if (!location)
        return 0;
    file->base = location;
    return 1;
}

int redu_path_detection(fileDef *file)
{
    file->base = get_redu_reg_path();
    return 1;
}

int cofferapp_path_detection(fileDef *file)
{
    file->base = "";
    return 1;
}

int dodav_path_detection(fileDef *file)
{
    file->base = "";
    return 1;
}

int vcenter_path_detection(fileDef *file)
{
    file->base = "";
    return 1;
}

int swladdin_path_detection(fileDef *file)
{
    const char *location = get_swladdin_path();
    if (!location)
        return 0;
    file->base = location;
    return 1;
}

int ora_path_detection(fileDef *file)
{
    file->base = "/usr/zelvo";
    return 1;
}

int didi_version_check(const fileDef *file)
{
    (void)file;  // the component as a whole is checked, not one file
    // Null is tested first: with no DiDI location there is nothing for dir_exists to look at.
    const char *location = get_didi_reg_path();
    return location != nullptr && dir_exists(location);
}

int redu_ver_check(const fileDef *file)
{
    (void)file;  // the component as a whole is checked, not one file
    return dir_exists(get_redu_reg_path());
}
