// Copying the payload into an installer image: each file's stored bytes
// (the content, or its compressed form) at its place, side by side on
// several threads.  A raw file's checksum is taken from the very bytes
// copied, so the table can never describe other content than the image
// holds, even when a source changes during the build.
#ifndef HFXGEN_PAYLOAD_COPY_H
#define HFXGEN_PAYLOAD_COPY_H

#include <cstdint>
#include <filesystem>
#include <vector>

#include "manifest.h"

namespace hfxgen
{

// Writes file i's stored bytes at `base` + offsets[i] of `image` (open for
// writing, named `path`) on up to `jobs` threads, and sets the content
// checksum of every file whose manifest gives none (a compressed file's
// from what its frame was proven to decode to).  Fails, with the manifest
// position, when a source cannot be read or no longer has its measured size.
void copy_payload(Manifest &manifest, const std::vector<uint64_t> &offsets, int image,
                  const std::filesystem::path &path, uint64_t base, unsigned jobs);

}  // namespace hfxgen

#endif
