#include "delta_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "checksum.h"
#include "common/fd_io.h"
#include "errors.h"
#include "table_reader.h"

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

// Where the original of file `index` was named, for messages.
struct Naming {
    unsigned line = 0, column = 0;
    std::string key;   // as messages call it: "[[file]] #2 key "delta_from""
    std::string text;  // the path as written, or as the tree gives it
};

[[noreturn]] void refuse(const Manifest &manifest, const Naming &naming, const std::string &why)
{
    throw ManifestError(manifest.path, naming.line, naming.column, naming.key + ": " + why);
}

// The original named by the patch-wide tree: the entry's place below the
// product root, below the tree.
fs::path from_tree(const PatchInfo &patch, const FileEntry &file)
{
    std::string relative = file.dir;
    relative.erase(0, relative.find_first_not_of('/'));
    return patch.originals / relative / file.name;
}

// Which original file `index` names, if any.
std::optional<Naming> naming_of(const Manifest &manifest, size_t index, FileEntry &file)
{
    const PatchInfo &patch = manifest.patch;
    Naming naming;
    if (file.delta_from_text) {
        if (file.delta_from_text->empty())
            return std::nullopt;  // stored whole, whatever the patch says
        naming = {file.delta_place.line, file.delta_place.column,
                  file_table_label(index) + " key \"delta_from\"", *file.delta_from_text};
        return naming;
    }
    if (patch.originals.empty() || file.role != Role::none || file.checksum_override)
        return std::nullopt;
    file.delta_from = from_tree(patch, file);
    naming = {patch.originals_line, patch.originals_column,
              "[patch] key \"delta_originals\" for " + file_table_label(index),
              (fs::path(patch.originals_text) / file.delta_from.lexically_relative(patch.originals))
                  .string()};
    return naming;
}

// Why the entry cannot be stored as a delta at all, or "".
std::string unfit(const FileEntry &file)
{
    if (file.role != Role::none)
        return "a script is written before any original is saved, so it is never a delta";
    if (file.checksum_override)
        return "an entry with \"checksum\" set by hand cannot be a delta: its content must be "
               "proven against the table's checksum";
    return "";
}

DeltaSource measure(const Manifest &manifest, const Naming &naming, const fs::path &path)
{
    // Non-blocking: a FIFO must be refused, not waited on.
    unique_fd original(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (original.fd < 0 || fstat(original.fd, &info) != 0)
        refuse(manifest, naming, with_errno("cannot read \"" + naming.text + "\"", errno));
    if (!S_ISREG(info.st_mode))
        refuse(manifest, naming, "\"" + naming.text + "\" is not a regular file");
    Checksum sum;
    if (!checksum_fd(original.fd, sum))
        refuse(manifest, naming, with_errno("cannot read \"" + naming.text + "\"", errno));
    if (sum.length != static_cast<uint64_t>(info.st_size))
        refuse(manifest, naming, "\"" + naming.text + "\" changed while hfxgen was reading it");
    return {sum.value, sum.length};
}

}  // namespace

void resolve_delta_sources(Manifest &manifest)
{
    for (size_t i = 0; i < manifest.files.size(); i++) {
        FileEntry &file = manifest.files[i];
        std::optional<Naming> naming = naming_of(manifest, i, file);
        if (!naming)
            continue;
        // The tree need not hold every file: one it lacks is stored whole,
        // which is worth a word only where the entry replaces an original.
        std::error_code error;
        if (!file.delta_from_text && !fs::exists(file.delta_from, error)) {
            if (!file.orig_checksums.empty())
                manifest.warnings.push_back(manifest_warning(
                    manifest.path, naming->line, naming->column,
                    naming->key + ": no original at \"" + naming->text + "\"; stored whole"));
            file.delta_from.clear();
            continue;
        }
        if (std::string why = unfit(file); !why.empty())
            refuse(manifest, *naming, why);
        DeltaSource source = measure(manifest, *naming, file.delta_from);
        manifest.inputs.push_back(file.delta_from);
        // No orig_checksums accepts any original, this one included.
        const std::vector<uint32_t> &accepted = file.orig_checksums;
        if (!accepted.empty() && std::find(accepted.begin(), accepted.end(),
                                           source.reference_checksum) == accepted.end())
            refuse(manifest, *naming,
                   "\"" + naming->text + "\" has checksum " +
                       std::to_string(source.reference_checksum) +
                       ", which is not one of the entry's orig_checksums");
        if (file.size > 0)
            file.delta = source;
    }
}

}  // namespace hfxgen
