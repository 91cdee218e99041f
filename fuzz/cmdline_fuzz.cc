// The option parser over arbitrary argument lists.  Byte 0 bit 0 makes the
// patch an SQL patch; the rest is the arguments after argv[0], separated by
// NUL bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/display.h"
#include "driver/driver.h"
#include "state/state.h"
#include "support.h"

enum { MAX_ARGS = 256 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The log stays pending in memory: no root is ever settled here, so the
    // pending-text path of the display module is exercised as well.
    fuzz_reset_state(0);
    g_sql = data[0] & 1;
    std::vector<std::string> args = fuzz_split(data + 1, size - 1, '\0');
    if (size == 1)
        args.clear();
    if (args.size() > MAX_ARGS)
        return 0;
    std::vector<char *> argv;
    static char name[] = "hfxinstaller";
    argv.push_back(name);
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    // Usage errors end the process with exit(1); parse_command_line owns
    // nothing across that call, so jumping back leaks nothing.
    if (FUZZ_CATCH_EXIT(parse_command_line(argc, argv.data()))) {
        if (g_uninstall && (g_create || g_extract_only))
            abort();
        if (g_uninstall && g_sql)
            abort();
        if (g_extract_only && g_silent)
            abort();
    } else if (fuzz_exit_status != 1) {
        abort();
    }
    if (!memchr(g_input_args_topass, '\0', ARGS_TOPASS_SIZE) ||
        !memchr(display_buff, '\0', DISPLAY_BUFF_SIZE))
        abort();
    fuzz_reset_state();
    return 0;
}
