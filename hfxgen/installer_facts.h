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
#include "table_entry.h"

namespace hfxgen
{

// A table entry read back, with the content it describes.
struct EntryFacts : TableEntry {
    uint64_t size = 0;         // content bytes; for a compressed image the decoded size
    uint64_t stored_size = 0;  // the bytes the image holds for it
    uint32_t checksum = 0;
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
const char *role_name(Role role);

// "raw", "zstd".
const char *coding_name(Coding coding);

// Reads the installer image at `path`.  Throws Error when it is no
// installer image, its index or file table is damaged, or its index has a
// layout this hfxgen does not read.
InstallerFacts read_installer_facts(const std::filesystem::path &path);

}  // namespace hfxgen

#endif
