// Reads one [[file]] table of a manifest into a FileEntry (without looking at
// the payload source: payload_scan measures it).
#ifndef HFXGEN_FILE_READER_H
#define HFXGEN_FILE_READER_H

#include <filesystem>

#include "manifest.h"
#include "table_reader.h"

namespace hfxgen
{

// `base` is the manifest's directory: "source" is relative to it.
FileEntry read_file_entry(const TableReader &table, const std::filesystem::path &base);

}  // namespace hfxgen

#endif
