// Storing a file as a delta against its original (payload/image.h): its
// content in segments of HFX_DELTA_SEGMENT bytes, each one zstd frame made
// with its window of the original as prefix and long-distance matching, so
// that what the two share costs a few bytes whatever its distance within
// the window.  Every delta is decoded back with the installer's own decoder
// before the image may hold it.
#ifndef HFXGEN_DELTA_ENCODE_H
#define HFXGEN_DELTA_ENCODE_H

#include <filesystem>

#include "checksum.h"
#include "manifest.h"

namespace hfxgen
{

// The level deltas are made at, compressed image or not: the window of the
// original is indexed for every segment, which the strongest levels make
// slow, while a delta's matches are long and found by any level.
inline constexpr int kDeltaLevel = 9;

// The checksums (and lengths) of the content read and of the frames written.
struct PackedDelta {
    Checksum content, frames;
};

// Writes the delta of `file` against `file.delta_from` to `out` (a new
// file), proves that it decodes to the content read, and returns both
// checksums.  Throws when a file cannot be read or changed while read.
PackedDelta encode_delta(const FileEntry &file, const std::filesystem::path &out);

}  // namespace hfxgen

#endif
