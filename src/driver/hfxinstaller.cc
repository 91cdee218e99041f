// The process entry of every built installer.
#include "driver/driver.h"
#include "state/state.h"

int main(int argc, char **argv)
{
    startup();
    parse_command_line(argc, argv);
    int status = run_information_modes();
    if (status >= 0)
        return status;
    // Help, readme and disclaimer stay open to anyone; nothing else runs
    // from an image the host does not trust.
    if (!image_is_trusted())
        return 1;
    if (g_status || g_verify)
        return run_wrapper_mode();
    show_banner();
    if (g_extract_only)
        return run_extract_mode();
    return run_install_flow(argv[0]);
}
