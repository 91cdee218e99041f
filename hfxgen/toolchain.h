// The compiler command that links the installer core into a stub image.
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

// The section that holds the payload bytes.
inline constexpr const char *kPayloadSection = ".hfx_payload";

// The names of the stub's anchor source and linker script (image_data.h) in
// the working directory.
inline constexpr const char *kAnchorSource = "anchor.cc";
inline constexpr const char *kStubLinkerScript = "hfx_image.ld";

// Compiles the anchor and links it with the core library into the static
// executable `output`, the stub an image is spliced from.
Command stub_command(const Toolchain &toolchain, const std::filesystem::path &output);

}  // namespace hfxgen

#endif
