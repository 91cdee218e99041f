// Linked stubs kept for the next build.  The stub (build_installer.h)
// depends on the core, the toolchain and hfxgen itself, never on the
// manifest, yet its link is most of a small build's time: a build that
// finds a stub of the same inputs copies it instead of linking.
//
// The key is a SHA-256 of everything the link reads: hfxgen's version, the
// link command, the generated anchor and linker script, the image headers
// the anchor includes, and the identity (size, time to the nanosecond,
// inode) of the core library, the compiler and every archive it links from
// the system: a rebuilt or updated one is a new key.  The cache lives in
// $HFXGEN_CACHE_DIR ("off" turns it off), else $XDG_CACHE_HOME/hfxgen, else
// ~/.cache/hfxgen; it is used only when it
// belongs to the running user and nobody else may write to it (a stub
// becomes the code of installers that run as root), and keeps the eight
// stubs used last.  Caching is best effort: whatever fails, the build links.
#ifndef HFXGEN_STUB_CACHE_H
#define HFXGEN_STUB_CACHE_H

#include <filesystem>
#include <optional>
#include <string>

#include "toolchain.h"

namespace hfxgen
{

class StubCache
{
  public:
    // The cache for `toolchain`'s stubs, and the key of the stub that
    // `anchor` and `script` make with it.
    StubCache(const Toolchain &toolchain, const std::string &anchor, const std::string &script);

    // Copies a kept stub of this key to `stub`; false when there is none.
    bool fetch(const std::filesystem::path &stub) const;

    // Keeps a copy of the freshly linked `stub` under this key.
    void keep(const std::filesystem::path &stub) const;

  private:
    std::optional<std::filesystem::path> dir_;  // none: not cached
    std::string key_;
};

}  // namespace hfxgen

#endif
