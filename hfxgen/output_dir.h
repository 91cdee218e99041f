// Puts a set of generated sources into a directory all at once: the files are
// written into a temporary sibling that then replaces the directory, so a
// failure never leaves a half-written set.
#ifndef HFXGEN_OUTPUT_DIR_H
#define HFXGEN_OUTPUT_DIR_H

#include <filesystem>
#include <vector>

#include "render.h"

namespace hfxgen
{

// Writes `files` as the whole content of `dir`.  An existing `dir` is
// replaced only when it holds nothing but generated sources (a previous run);
// anything else is left alone and reported.
void write_output_dir(const std::filesystem::path &dir, const std::vector<GeneratedFile> &files);

}  // namespace hfxgen

#endif
