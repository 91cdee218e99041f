// The file table g_files, each file's chunk list (chunklist<N>, named after
// its first chunk) and accepted original checksums (origchecksums<N>), as
// assembler data in metadata.cc.  Thousands of entries as C++ initialisers
// took the compiler a second; as data directives they take it a tenth.  The
// entries follow fileDef's layout, which static_asserts in the same source
// check against the installer's header.
#ifndef HFXGEN_FILE_TABLE_H
#define HFXGEN_FILE_TABLE_H

#include <string>

#include "layout.h"
#include "manifest.h"

namespace hfxgen
{

// static_asserts that the installer's chunk and fileDef are laid out as
// hfxgen writes them.
std::string entry_layout_checks();

// The C++ text: the layout checks and one top-level __asm__ block.
std::string emit_file_table(const Manifest &manifest, const Layout &layout);

}  // namespace hfxgen

#endif
