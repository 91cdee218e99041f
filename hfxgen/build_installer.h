// Building a static installer in one step: generate the sources into a
// private temporary directory, compile them in parallel, link them with the
// core library, and put the executable in place at once.
#ifndef HFXGEN_BUILD_INSTALLER_H
#define HFXGEN_BUILD_INSTALLER_H

#include <filesystem>
#include <optional>
#include <vector>

#include "manifest.h"

namespace hfxgen
{

struct BuildOptions {
    std::filesystem::path output;
    std::optional<std::filesystem::path> core_lib;    // default: installed layout
    std::vector<std::filesystem::path> include_dirs;  // default: installed layout
    unsigned jobs = 0;                                // 0: one per processor
    bool keep_symbols = false;                        // default: stripped
    std::optional<std::filesystem::path> sign_key;    // secret key to sign with, if any
};

// `manifest` needs its sizes measured; the checksums are computed here while
// the chunk sources compile.
void build_installer(Manifest &manifest, const BuildOptions &options);

}  // namespace hfxgen

#endif
