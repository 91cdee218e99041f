// Reads the [patch] table of a manifest into PatchInfo.
#ifndef HFXGEN_PATCH_READER_H
#define HFXGEN_PATCH_READER_H

#include <filesystem>
#include <vector>

#include "manifest.h"
#include "table_reader.h"

namespace hfxgen
{

// `base` is the manifest's directory: "readme_file" and "disclaimer_file" are
// relative to it.  Every file read is appended to `inputs`.
PatchInfo read_patch(const TableReader &table, const std::filesystem::path &base,
                     std::vector<std::filesystem::path> &inputs);

}  // namespace hfxgen

#endif
