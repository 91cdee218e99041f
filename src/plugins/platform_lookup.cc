#include "plugins/platform_lookup.h"

#include "common/checked.h"

static char redu_path[REDU_PATH_SIZE];

// Both components record their install directory in the system registry of
// the platform they ship for.  Linux has no such registry and neither
// component installs here, so there is nothing to read: the lookups yield no
// location and the callers treat the feature as not found.  No guessed
// directory is offered instead, since files would then be written where the
// feature may never have been.
const char *get_didi_reg_path(void)
{
    return nullptr;
}

const char *get_swladdin_path(void)
{
    return nullptr;
}

const char *get_redu_reg_path(void)
{
    copy_fits(redu_path, sizeof redu_path, "/usr/zelvo/");
    return redu_path;
}
