// The compiler commands that turn generated sources into a static installer.
#ifndef HFXGEN_TOOLCHAIN_H
#define HFXGEN_TOOLCHAIN_H

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace hfxgen
{

struct Toolchain {
    Command compiler;                                 // e.g. {"c++"} or $CXX split at blanks
    std::vector<std::filesystem::path> include_dirs;  // where payload/payload.h is found
    std::filesystem::path core_lib;                   // libhfxinstaller.a
    bool keep_symbols = false;                        // else the installer is stripped
};

// The compiler named by $CXX (split at blanks, like make would), else "c++".
Command compiler_from_environment();

// "metadata.cc" -> "metadata.o".
std::string object_name(const std::string &source);

// Compiles `source` (a name in the working directory) to object_name(source).
Command compile_command(const Toolchain &toolchain, const std::string &source);

// The section that holds the payload bytes.
inline constexpr const char *kPayloadSection = ".hfx_payload";

// The linker script, a file of this name in the working directory, that
// places the payload section far above the program (see toolchain.cc).
inline constexpr const char *kPayloadLinkerScript = "hfx_payload.ld";
std::string payload_linker_script();

// Links the objects (names in the working directory) and the core library
// into the static executable `output`; the working directory holds
// kPayloadLinkerScript.
Command link_command(const Toolchain &toolchain, const std::vector<std::string> &objects,
                     const std::filesystem::path &output);

}  // namespace hfxgen

#endif
