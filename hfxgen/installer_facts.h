// What a built installer holds, read from its image file without running it
// (hfxgen inspect): the index hfxgen wrote into metadata.cc, the patch
// metadata and file table it leads to, and the signature slot.
#ifndef HFXGEN_INSTALLER_FACTS_H
#define HFXGEN_INSTALLER_FACTS_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "signing.h"

namespace hfxgen
{

// The script role of a file table entry (the installer's is_* flags).
enum class ScriptRole {
    none,
    preprocess,
    postprocess,
    pre_uninstall,
    post_uninstall,
    install_failure
};

// An entry's build flags, true for any non-zero value as the installer reads them.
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

struct EntryFacts {
    std::string dir;
    std::string name;
    uint64_t size = 0;  // content bytes; for a compressed image the decoded size
    uint32_t checksum = 0;
    std::vector<uint32_t> orig_checksums;
    ScriptRole role = ScriptRole::none;
    std::optional<std::string> plugin;
    std::string version_tag;
    std::optional<std::string> java_release;
    EntryFlags flags;
};

struct PatchFacts {
    uint32_t parent_ticket = 0;
    uint32_t service_ticket = 0;
    uint32_t hfx = 0;
    std::string product;
    std::string target_version;
    std::string version_min;
    std::string version_max;
    std::string platform;
    int16_t services_state = 0;
    bool internal = false;
};

enum class Coding { raw, zstd };

struct InstallerFacts {
    std::string hfxgen_version;
    Coding coding = Coding::raw;
    int32_t coding_level = 0;
    PatchFacts patch;
    std::vector<EntryFacts> files;
    SignatureFacts signature;
};

// "none", "preprocess", "postprocess", "pre_uninstall", "post_uninstall",
// "install_failure".
const char *role_name(ScriptRole role);

// "raw", "zstd".
const char *coding_name(Coding coding);

// Reads the installer image at `path`.  Throws Error when it is no
// installer image, its index or file table is damaged, or its index has a
// layout this hfxgen does not read.
InstallerFacts read_installer_facts(const std::filesystem::path &path);

}  // namespace hfxgen

#endif
