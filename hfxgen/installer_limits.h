// The fixed sizes of the installer that a manifest's texts and paths must
// respect.  The installer refuses (or, for display text, cuts) what does not
// fit at run time; hfxgen refuses it before anything is built.
#ifndef HFXGEN_INSTALLER_LIMITS_H
#define HFXGEN_INSTALLER_LIMITS_H

#include <cstddef>
#include <cstdint>

#include "payload/image.h"

namespace hfxgen
{

// Paths are composed in buffers of this many bytes (the NUL included).
inline constexpr size_t kPathBuffer = 1280;

// The longest product root the installer accepts.
inline constexpr size_t kMaxRoot = 1024;

// Formatted messages, the disclaimer among them, go through this buffer.
inline constexpr size_t kDisplayBuffer = 2560;

// The installer reads one version line through a buffer of this size.
inline constexpr size_t kLineBuffer = 2056;

// The payload has a segment of its own (see toolchain.cc) and could be far
// larger; this bound keeps a build's scratch room (twice the payload) and
// the start-up verification of every byte within reason.
inline constexpr uint64_t kMaxPayload = k_payload_size_max;

// Text files named by a manifest (readme, disclaimer) are read up to this
// size.
inline constexpr uint64_t kMaxTextFile = uint64_t{1} << 20;

// A manifest is read up to this size (some 200,000 [[file]] tables).
inline constexpr uint64_t kMaxManifest = uint64_t{16} << 20;

}  // namespace hfxgen

#endif
