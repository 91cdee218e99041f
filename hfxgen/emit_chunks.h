// Writes the text of one chunk source: a top-level assembler block with the
// chunk records chunk<N> (laid out as the installer's chunk, which a
// static_assert in metadata.cc checks) and the bytes they point at, taken by .incbin
// straight from the payload files (never spelled out as text).
#ifndef HFXGEN_EMIT_CHUNKS_H
#define HFXGEN_EMIT_CHUNKS_H

#include <string>

#include "layout.h"
#include "manifest.h"

namespace hfxgen
{

// The symbol of chunk `number`'s bytes.
std::string chunk_bytes_symbol(uint64_t number);

std::string emit_chunk_source(const Manifest &manifest, const ChunkSource &source);

}  // namespace hfxgen

#endif
