// Default core library and header locations of an installed hfxgen.
#include "install_paths.h"

#include <iterator>

#include "errors.h"

#ifndef HFXGEN_BINDIR
#define HFXGEN_BINDIR "bin"
#endif
#ifndef HFXGEN_LIBDIR
#define HFXGEN_LIBDIR "lib"
#endif
#ifndef HFXGEN_INCLUDEDIR
#define HFXGEN_INCLUDEDIR "include/hfxinstaller"
#endif
#ifndef HFXGEN_CORE_LIB_NAME
#define HFXGEN_CORE_LIB_NAME "libhfxinstaller.a"
#endif

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

// The prefix that holds this executable: its directory with the bin
// directory's components taken off.
fs::path own_prefix()
{
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw Error("cannot locate the hfxgen executable (/proc/self/exe): " + error.message());
    fs::path prefix = exe.parent_path();
    fs::path bindir(HFXGEN_BINDIR);
    for (auto depth = std::distance(bindir.begin(), bindir.end()); depth > 0; depth--)
        prefix = prefix.parent_path();
    return prefix;
}

fs::path under_prefix(const fs::path &relative)
{
    return relative.is_absolute() ? relative : own_prefix() / relative;
}

}  // namespace

fs::path default_core_lib()
{
    return under_prefix(fs::path(HFXGEN_LIBDIR) / HFXGEN_CORE_LIB_NAME);
}

fs::path default_include_dir()
{
    return under_prefix(HFXGEN_INCLUDEDIR);
}

}  // namespace hfxgen
