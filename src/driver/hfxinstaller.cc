// The process entry of every built installer.
#include <exception>

#include "common/terminate.h"
#include "driver/driver.h"
#include "state/state.h"

// The C++ runtime's default terminate handler demangles the exception's
// type name, and its demangler is about 50 KB of every installer.
// std::set_terminate cannot drop it: the default stays the initial value of
// the runtime's handler variable (and set_terminate itself names it).
// libstdc++ keeps that variable in an archive member of its own, so a
// program that defines it starts with its own handler and a static link
// leaves the default and the demangler out, as long as nothing calls
// std::set_terminate (the size benchmark's link map shows it).  With a C++
// runtime that names the variable otherwise this definition is unused and
// the default handler stays; one that moved the variable into a member that
// is linked anyway would fail the link with a duplicate definition.
namespace __cxxabiv1
{
extern std::terminate_handler __terminate_handler;
std::terminate_handler __terminate_handler = terminate_report;
}  // namespace __cxxabiv1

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
