// Building a static installer in one step.  The installer core is linked
// with placeholders for the patch's data (the stub, see image_data.h) while
// the manifest is read; then the patch's table and payload are written into
// a copy of the stub beside the output, which is put in place at once.
#ifndef HFXGEN_BUILD_INSTALLER_H
#define HFXGEN_BUILD_INSTALLER_H

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest.h"

namespace hfxgen
{

class TempDir;

struct BuildOptions {
    std::filesystem::path output;
    std::optional<std::filesystem::path> core_lib;    // default: installed layout
    std::vector<std::filesystem::path> include_dirs;  // default: installed layout
    unsigned jobs = 0;                                // 0: one per processor
    bool keep_symbols = false;                        // default: stripped
    std::optional<std::filesystem::path> sign_key;    // secret key to sign with, if any
};

// The stub's link, started at construction; it needs no manifest, so it
// runs while the manifest is read, and a stub of the same inputs kept from
// an earlier build is taken instead (stub_cache.h).  A missing core is reported by path(),
// after the manifest's own errors.  The destructor waits for the link.
class StubBuild
{
  public:
    explicit StubBuild(const BuildOptions &options);
    ~StubBuild();
    StubBuild(const StubBuild &) = delete;
    StubBuild &operator=(const StubBuild &) = delete;

    // The linked stub; throws what the link threw.
    std::filesystem::path path();

  private:
    std::string core_problem_;
    std::unique_ptr<TempDir> dir_;
    std::future<void> link_;
};

// `manifest` needs its sizes measured; the checksums are taken while the
// payload is copied.
void build_installer(Manifest &manifest, const BuildOptions &options, StubBuild &stub);

}  // namespace hfxgen

#endif
