// The install and uninstall flow after the banner.
#include "console/display.h"
#include "driver/driver.h"

// Installing, uninstalling and the checks are not part of this build yet; the
// run says so plainly instead of pretending to have done something.
int run_install_flow(const char *argv0)
{
    (void)argv0;
    display("\nInstallation, uninstallation and system checks are not yet available in this "
            "installer.\n",
            0, 1);
    return 1;
}
