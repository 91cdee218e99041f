// Writes the text of metadata.cc: the file table g_files with each file's
// chunk list (chunklist<N>, named after its first chunk) and accepted
// original checksums (see file_table.h), g_nFiles, and every patch metadata
// global.
#ifndef HFXGEN_EMIT_METADATA_H
#define HFXGEN_EMIT_METADATA_H

#include <string>

#include "layout.h"
#include "manifest.h"

namespace hfxgen
{

std::string emit_metadata(const Manifest &manifest, const Layout &layout);

}  // namespace hfxgen

#endif
