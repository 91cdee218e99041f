// Measures the payload sources named by a manifest: size and checksum of
// each, failing with the manifest position of a source that cannot be used.
// Sizes come first and cheaply (they fix the chunk layout); checksums need a
// full read (`build` takes them while it copies the payload instead, see
// payload_copy.h).
#ifndef HFXGEN_PAYLOAD_SCAN_H
#define HFXGEN_PAYLOAD_SCAN_H

#include "manifest.h"

namespace hfxgen
{

// Checks that every source is a readable regular file, records its size and
// adds it to manifest.inputs.
void measure_sizes(Manifest &manifest);

// Sets content_checksum of every file whose manifest gives no checksum: a
// compressed file's from what its frame was proven to decode to, any other
// by reading it.  Fails when a source cannot be read or no longer has the
// measured size.
void compute_checksums(Manifest &manifest);

// Throws the ManifestError for file `index`'s source with `problem`.
[[noreturn]] void source_unusable(const Manifest &manifest, size_t index,
                                  const std::string &problem);

// The problems with a source, as the scan words them.
std::string cannot_read_source(const FileEntry &entry, int err);
std::string changed_source(const FileEntry &entry);

}  // namespace hfxgen

#endif
