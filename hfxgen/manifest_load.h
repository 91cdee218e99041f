// Loading a patch manifest: TOML parsing (toml++), key checking, and the
// measurement of every payload source.  Nothing is written.
#ifndef HFXGEN_MANIFEST_LOAD_H
#define HFXGEN_MANIFEST_LOAD_H

#include <filesystem>
#include <string>
#include <string_view>

#include "manifest.h"

namespace hfxgen
{

// Parses and checks manifest text; relative paths in it are taken from
// `base`.  Payload sources are not opened (sizes and checksums stay 0).
// `path` names the manifest in messages and banners.
Manifest parse_manifest(std::string_view text, const std::string &path,
                        const std::filesystem::path &base);

enum class Measure { sizes, sizes_and_checksums };

// Reads the manifest at `path`, parses it and measures its payload sources
// (see payload_scan.h).
Manifest load_manifest(const std::string &path, Measure measure = Measure::sizes_and_checksums);

}  // namespace hfxgen

#endif
