// The in-memory form of a patch manifest: what load_manifest() returns once
// every key is checked and every payload source has been measured.
#ifndef HFXGEN_MANIFEST_H
#define HFXGEN_MANIFEST_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "table_entry.h"

namespace hfxgen
{

// How the payload is stored in the installer.
enum class Compression { none, zstd };

// On shared libraries level 18 stores about 15% less than gzip -9 at about
// 3 MB/s a core; 17 is a third faster but gives 3% more, and 19, the
// highest level whose window installers accept, gains under 1% for 12%
// more time.
inline constexpr int kDefaultZstdLevel = 18;
inline constexpr int kMaxZstdLevel = 19;

struct PatchInfo {
    std::string product;
    std::string target_version;
    std::string version_min;
    std::string version_max;
    uint32_t parent_ticket = 0;
    uint32_t service_ticket = 0;
    uint32_t hfx = 0;
    std::string platform;
    int16_t services_state = 0;
    bool internal = false;
    std::string readme;      // the text itself, from "readme" or "readme_file"
    std::string disclaimer;  // printf format with exactly one %s
    std::string version_file;
    std::string master_version_file;
    Compression compression = Compression::none;
    int compression_level = 0;  // zstd level when compressed
    // "delta_originals": a tree laid out as the product root, holding the
    // originals of the entries that replace one; empty when not given.
    std::string originals_text;
    std::filesystem::path originals;
    unsigned originals_line = 0;
    unsigned originals_column = 0;
};

// Where a key is in the manifest, for checks made after parsing.
struct Place {
    std::string key;
    unsigned line = 0;
    unsigned column = 0;
};

// A [[file]]: its table entry, and where its bytes come from.
struct FileEntry : TableEntry {
    std::string source_text;       // "source" as written, for messages
    std::filesystem::path source;  // absolute path of the payload
    unsigned source_line = 0;      // where "source" is, for read errors
    unsigned source_column = 0;
    Place name_place;  // "name", or "source" when the name comes from it
    std::optional<uint32_t> checksum_override;
    // "delta_from" as written ("" opts out of the patch-wide originals),
    // and the original the content is stored against, once resolved.
    std::optional<std::string> delta_from_text;
    Place delta_place;
    std::filesystem::path delta_from;

    // Measured from the payload source by the scan.
    uint64_t size = 0;
    uint32_t content_checksum = 0;

    // The compressed form the image takes the bytes from, when compressed
    // or stored as a delta.
    std::filesystem::path packed;
    uint64_t packed_size = 0;
    uint32_t packed_checksum = 0;          // of the compressed form itself
    uint32_t packed_content_checksum = 0;  // of what it decodes to, proven by decoding it

    uint32_t checksum() const { return checksum_override.value_or(content_checksum); }
    // What the image's chunks hold: the content, or its compressed form.
    const std::filesystem::path &stored_path() const { return packed.empty() ? source : packed; }
    uint64_t stored_size() const { return packed.empty() ? size : packed_size; }
};

struct Manifest {
    std::string path;       // as given on the command line, for messages
    std::string file_name;  // the manifest's file name, for banners
    PatchInfo patch;
    std::vector<FileEntry> files;
    std::vector<std::filesystem::path> inputs;  // every file read, absolute, for depfiles
    std::vector<std::string> warnings;          // complete lines for standard error
};

}  // namespace hfxgen

#endif
