// One entry of the installer's file table, as hfxgen writes it from a
// manifest's [[file]] (manifest.h) and reads it back from a built image
// (installer_facts.h): one model for both sides, so that they cannot drift.
#ifndef HFXGEN_TABLE_ENTRY_H
#define HFXGEN_TABLE_ENTRY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hfxgen
{

// The script role of a file; at most one per file.
enum class Role { none, preprocess, postprocess, uninstall_pre, uninstall_post, install_failure };

// An entry's flags (the installer reads any non-zero value as set).
struct EntryFlags {
    bool required = false;
    bool optional = false;
    bool create = false;
    bool allow_identical = false;
    bool replace_symlink = false;
    bool spec_install_sh = false;
    bool no_version_check = false;
    bool tag_in_master = false;
};

// The original a delta entry's content is made from (payload/image.h).
struct DeltaSource {
    uint32_t reference_checksum = 0;
    uint64_t reference_size = 0;
};

struct TableEntry {
    std::string dir;
    std::string name;
    std::vector<uint32_t> orig_checksums;
    std::optional<std::string> plugin;
    std::string version_tag;
    std::optional<std::string> java_release;
    EntryFlags flags;
    Role role = Role::none;
    std::optional<DeltaSource> delta;  // stored as a delta against this original
};

}  // namespace hfxgen

#endif
