// Puts a set of generated sources into a directory all at once: the files are
// written into a temporary sibling that then replaces the directory, so a
// failure never leaves a half-written set.
#ifndef HFXGEN_OUTPUT_DIR_H
#define HFXGEN_OUTPUT_DIR_H

#include <filesystem>
#include <functional>
#include <vector>

#include "render.h"

namespace hfxgen
{

// Makes the whole content of the directory about to become `dir`: may write
// files into `staged` itself, and returns the sources to write beside them.
// `target` is where they will stand.
using Filler = std::function<std::vector<GeneratedFile>(const std::filesystem::path &staged,
                                                        const std::filesystem::path &target)>;

// Fills a new directory and puts it in the place of `dir` at once.  An
// existing `dir` is replaced only when it holds nothing but generated
// sources (a previous run); anything else is left alone and reported.
void write_output_dir(const std::filesystem::path &dir, const Filler &fill);

}  // namespace hfxgen

#endif
