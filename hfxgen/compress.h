// Compressing the payload for an image whose manifest asks for it: each
// non-empty file becomes one zstd frame that records the content's size,
// with the window installers accept (at most 8 MiB), so that an installer
// decodes any file in fixed memory.  Files are compressed side by side,
// each on one thread, so the output never depends on the machine.
#ifndef HFXGEN_COMPRESS_H
#define HFXGEN_COMPRESS_H

#include <filesystem>
#include <string>

#include "manifest.h"
#include "render.h"

namespace hfxgen
{

// The name of file `index`'s compressed form in a generated directory.
std::string packed_name(size_t index);

// True for names packed_name() gives.
bool is_packed_name(const std::string &name);

// Writes the compressed form of every non-empty file into `dir`, on up to
// `jobs` threads, decodes each back to prove it, and points the file's
// `packed` at it (its size, checksum and content's checksum beside it).
// Without compression only the delta entries get one (delta_encode.h).
void compress_payload(Manifest &manifest, const std::filesystem::path &dir, unsigned jobs);

// Throws when a compressed file's frame was made from other content than
// its measured checksum was taken from (the source changed in between).
void check_packed_content(const FileEntry &file);

// True when any file is stored as a delta.
bool has_deltas(const Manifest &manifest);

// True when the image records each file's stored checksum: compressed, or
// holding a delta (which start-up can know by that checksum alone).
bool records_stored_checksums(const Manifest &manifest);

// What start-up checks a file's stored bytes by: their checksum, where they
// were decoded to content whose checksum the table holds (0 where they were
// not: a raw file of a raw image, or a checksum set by hand, to build a
// damaged patch on purpose; that file is decoded at start-up instead).
uint32_t recorded_stored_checksum(const Manifest &manifest, const FileEntry &file);

// Points each compressed file's `packed` at its namesake in `dir`, where
// the generated directory puts it.
void point_packed_at(Manifest &manifest, const std::filesystem::path &dir);

}  // namespace hfxgen

#endif
