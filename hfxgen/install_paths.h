// Where hfxgen finds the installer core.  Installed: relative to its own
// executable, in the layout `cmake --install` creates (<prefix>/bin/hfxgen,
// <prefix>/lib/libhfxinstaller.a, <prefix>/include/hfxinstaller).  Run
// where a build tree made it: that tree's core library and the sources'
// headers, so that `build/default/hfxgen/hfxgen build` works after a build.
#ifndef HFXGEN_INSTALL_PATHS_H
#define HFXGEN_INSTALL_PATHS_H

#include <filesystem>

namespace hfxgen
{

std::filesystem::path default_core_lib();
std::filesystem::path default_include_dir();

}  // namespace hfxgen

#endif
