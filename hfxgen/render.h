// The complete set of generated sources for a measured manifest:
// metadata.cc, then chunks1.cc, chunks2.cc, ...  The same manifest and
// payload always give the same names and bytes.
#ifndef HFXGEN_RENDER_H
#define HFXGEN_RENDER_H

#include <string>
#include <vector>

#include "layout.h"
#include "manifest.h"

namespace hfxgen
{

struct GeneratedFile {
    std::string name;
    std::string text;
};

// The layout of the manifest's files, from their sizes.
Layout layout_of(const Manifest &manifest);

// The name of the metadata source.
inline constexpr const char *kMetadataSource = "metadata.cc";

// metadata.cc: needs the checksums.
GeneratedFile render_metadata(const Manifest &manifest, const Layout &layout);

// chunks<N>.cc: need only the sizes.
std::vector<GeneratedFile> render_chunk_sources(const Manifest &manifest, const Layout &layout);

// All of them, metadata.cc first.
std::vector<GeneratedFile> render_sources(const Manifest &manifest);

// True for the names used here: "metadata.cc", "chunks<N>.cc".
bool is_generated_name(const std::string &name);

}  // namespace hfxgen

#endif
