// The manifest parser of hfxgen over arbitrary text.  A bad manifest must end
// in hfxgen's own errors (Error, ManifestError); anything else escaping is a
// finding.
//
// The files a manifest names (readme_file, disclaimer_file) are served from
// memory by this harness's read_whole_file, which takes the place of
// fsutil.cc's: whatever path the input names, nothing on the machine is read.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "errors.h"
#include "fsutil.h"
#include "manifest_load.h"

namespace
{

const std::filesystem::path k_base = "/hfx-fuzz-manifest";

}  // namespace

namespace hfxgen
{

ReadResult read_whole_file(const std::filesystem::path &path, uint64_t)
{
    ReadResult result;
    if (path == k_base / "README.notes")
        result.bytes = "Fixes the catalog daemon.\n";
    else if (path == k_base / "disclaimer.txt")
        result.bytes = "Use %s at your own risk (100%%).\n";
    else if (path == k_base / "nul.txt")
        result.bytes = std::string("a\0b", 3);
    else
        result.error = ENOENT;
    return result;
}

}  // namespace hfxgen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        hfxgen::Manifest manifest = hfxgen::parse_manifest(text, "patch.toml", k_base);
        if (manifest.file_name != "patch.toml")
            abort();
        for (const hfxgen::FileEntry &file : manifest.files)
            if (!file.source.is_absolute())
                abort();
    } catch (const hfxgen::Error &) {
    } catch (const hfxgen::ManifestError &) {
    }
    return 0;
}
