// The version-marker scan over an arbitrary file.  Input layout:
//   byte 0    flags: 1 force, 2 system check, 4 silent, 8 no questions,
//             16 the operator answers "y" (else standard input is empty),
//             32 scan against the patch's own target (g_target_sw_version)
//   then      the target static string up to the first "\n"
//   then      the file's bytes
#include <cstdlib>
#include <cstring>
#include <string>

#include "product/marker_scan.h"
#include "state/state.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_reset_state();
    const uint8_t flags = data[0];
    data++;
    size--;
    const uint8_t *newline = static_cast<const uint8_t *>(memchr(data, '\n', size));
    size_t target_length = newline ? static_cast<size_t>(newline - data) : size;
    std::string target(reinterpret_cast<const char *>(data), target_length);
    target = target.c_str();  // a static string ends at its first NUL
    size_t skip = newline ? target_length + 1 : size;
    data += skip;
    size -= skip;

    const std::string path = fuzz_temp_dir("marker_scan") + "/file";
    fuzz_write_file(path, data, size);

    g_force = flags & 1;
    g_system_check = (flags >> 1) & 1;
    g_silent = (flags >> 2) & 1;
    g_no_questions = (flags >> 3) & 1;
    static const uint8_t yes[] = "y\n";
    fuzz_set_stdin(yes, (flags & 16) ? 2 : 0);

    static char out_marker[MARKER_BUFF_SIZE];
    memset(out_marker, 0x5A, sizeof out_marker);
    int result = -1;
    // An operator who leaves (end of input) ends the process in confirm().
    bool returned = FUZZ_CATCH_EXIT(
        result = (flags & 32)
                     ? check_version_info(path.c_str(), out_marker)
                     : check_version_info_for_target(path.c_str(), out_marker, target.c_str()));
    fuzz_restore_stdin();
    if (returned && result != 0 && result != 1)
        abort();
    // The marker buffer is untouched or holds one terminated marker.
    if (out_marker[0] != 0x5A) {
        const char *end = static_cast<const char *>(memchr(out_marker, '\0', sizeof out_marker));
        if (!end || (strncmp(out_marker, "@(#) ", 5) != 0 && strncmp(out_marker, "(#) ", 4) != 0))
            abort();
    }
    fuzz_reset_state();
    return 0;
}
