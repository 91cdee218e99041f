// Default core library and header locations: those of the build tree for
// the hfxgen it built, else those of the installation prefix.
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

// True for the hfxgen a build tree made, run where it was made.
bool in_build_tree()
{
#ifdef HFXGEN_BUILD_DIR
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return !error && fs::equivalent(exe.parent_path(), HFXGEN_BUILD_DIR, error) && !error;
#else
    return false;
#endif
}

}  // namespace

fs::path default_core_lib()
{
#ifdef HFXGEN_BUILD_CORE_LIB
    if (in_build_tree())
        return HFXGEN_BUILD_CORE_LIB;
#endif
    return under_prefix(fs::path(HFXGEN_LIBDIR) / HFXGEN_CORE_LIB_NAME);
}

fs::path default_include_dir()
{
#ifdef HFXGEN_SOURCE_INCLUDE_DIR
    if (in_build_tree())
        return HFXGEN_SOURCE_INCLUDE_DIR;
#endif
    return under_prefix(HFXGEN_INCLUDEDIR);
}

}  // namespace hfxgen
