// Rules across the keys and tables of a manifest.
#include "manifest_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "common/fd_io.h"
#include "errors.h"
#include "installer_limits.h"
#include "plugin_kinds.h"
#include "script_names.h"
#include "table_reader.h"
#include "version_rules.h"

namespace hfxgen
{

namespace
{

std::string in_quotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string number(uint64_t value)
{
    return std::to_string(value);
}

// The patch's directory in the patch store below the product root:
// "/pack/HFX/<target>/PET<n>_SET<n>_HFX<n>_<platform>".
std::string patch_store_dir(const PatchInfo &patch)
{
    // For example, target "7.2", parent_ticket 12, service_ticket 3, hfx 4 and platform "linux"
    // give "/pack/HFX/7.2/PET12_SET3_HFX4_linux".
    return "/pack/HFX/" + patch.target_version + "/PET" + number(patch.parent_ticket) + "_SET" +
           number(patch.service_ticket) + "_HFX" + number(patch.hfx) + "_" + patch.platform;
}

// Nothing when a path of `below_root` characters after the longest root
// fits the installer's path buffers; else why not.
std::optional<std::string> path_room_problem(std::string_view what, std::string_view below_root)
{
    // The longest root is always assumed. The total must stay below kPathBuffer because one byte
    // of the buffer holds the terminating NUL, so a total of kPathBuffer - 1 still fits. Only the
    // first 40 characters of `below_root` appear in the message, followed by "..." when it is
    // longer.
    size_t length = kMaxRoot + below_root.size();
    if (length < kPathBuffer)
        return std::nullopt;
    return "with a product root of up to " + number(kMaxRoot) + " characters, " +
           std::string(what) + " (root" + std::string(below_root.substr(0, 40)) +
           (below_root.size() > 40 ? "..." : "") + ") is " + number(length) +
           " characters; the installer's " + number(kPathBuffer) +
           "-byte path buffer holds at most " + number(kPathBuffer - 1);
}

void check_patch_store(const Manifest &manifest, const TableReader &patch)
{
    // The store directory depends on several [patch] keys, but the problem is reported at
    // "platform".
    if (auto problem =
            path_room_problem("the patch's backup directory", patch_store_dir(manifest.patch)))
        patch.fail("platform", *problem);
}

void check_paths(const Manifest &manifest, const FileEntry &file, const TableReader &table)
{
    // Blame goes to "dir" when the root, dir and slash alone already reach the buffer size, since
    // no name could then fit. Otherwise it goes to the key that gave the name.
    if (auto problem = path_room_problem("the destination", file.dir + "/" + file.name))
        table.fail(kMaxRoot + file.dir.size() + 1 >= kPathBuffer ? "dir" : file.name_place.key,
                   *problem);
    // The saved original's path uses only the file name under the store directory, so a long name
    // can fail here even when its destination fits.
    std::string saved = patch_store_dir(manifest.patch) + "/" + file.name;
    if (auto problem = path_room_problem("its saved original", saved))
        table.fail(file.name_place.key, *problem);
}

// A script is found by its file name alone: a script whose name is not one
// of its role's never runs; a name of another role runs it in that role.
void check_script_name(const Manifest &manifest, const FileEntry &file, const TableReader &table)
{
    // The valid names depend on the role and on service_ticket. A name outside that list fails
    // with every valid name listed.
    uint32_t ticket = manifest.patch.service_ticket;
    std::vector<std::string> names = script_names(file.role, ticket);
    for (const std::string &name : names)
        if (name == file.name)
            return;
    table.fail(file.name_place.key,
               in_quotes(file.name) + " is not a name under which the installer runs the " +
                   std::string(role_description(file.role)) + " script (role " +
                   in_quotes(role_key(file.role)) + "): with service_ticket " + number(ticket) +
                   " it must be " + quoted_choices(names));
}

// An ordinary file named like a script of a role the patch has would be
// run in that role too.
void check_ordinary_name(const Manifest &manifest, const FileEntry &file, const TableReader &table)
{
    // Only ordinary files reach this check. role_of_script_name reports which role, if any, the
    // installer would give this name.
    Role role = role_of_script_name(file.name, manifest.patch.service_ticket);
    if (role == Role::none)
        return;
    // The file being checked has role none, so it never matches itself here. Only an entry that
    // actually holds the script of that role triggers the failure.
    for (size_t i = 0; i < manifest.files.size(); i++)
        if (manifest.files[i].role == role)
            table.fail(file.name_place.key, in_quotes(file.name) + " is a name of the " +
                                                std::string(role_description(role)) +
                                                " script, and " + file_table_label(i) +
                                                " is that script: the installer would run "
                                                "this file as a " +
                                                std::string(role_description(role)) +
                                                " script too; give it role " +
                                                in_quotes(role_key(role)) + " or another name");
}

void check_duplicates(const Manifest &manifest, const std::vector<TableReader> &files)
{
    // Each destination maps to the index of the first entry that installs it. A later duplicate is
    // reported at its own name key and cites the first entry's label.
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const FileEntry &file = manifest.files[i];
        // A dir of "/" is treated as empty so that the destination does not begin with two
        // slashes. For example, dir "/" with name "a" gives "/a", and dir "/bin" with name "a"
        // gives "/bin/a".
        std::string destination = (file.dir == "/" ? "" : file.dir) + "/" + file.name;
        auto [it, added] = seen.emplace(destination, i);
        if (!added)
            files[i].fail(file.name_place.key, file_table_label(it->second) + " installs " +
                                                   in_quotes(destination) +
                                                   " already; a destination may appear only once");
    }
}

// A kind the installer does not know stops a product patch on the host; a
// storage-appliance patch installs such a file as one of its own (at its
// absolute directory, with the storage appliance's version check), which a
// misspelt kind makes easy to miss.
void check_plugin_kind(Manifest &manifest, const FileEntry &file, const TableReader &table)
{
    // Entries without "plugin", or with a known kind, need no check. An unknown kind is an error
    // except in a storage-appliance patch, where it only produces a warning.
    if (!file.plugin || known_plugin_kind(*file.plugin))
        return;
    if (manifest.patch.product != kStorageApplianceProduct)
        table.fail("plugin", "unknown feature kind " + in_quotes(*file.plugin) + " (expected " +
                                 known_plugin_kinds() + ")");
    manifest.warnings.push_back(table.warning(
        "plugin", in_quotes(*file.plugin) + " is not one of the feature kinds (" +
                      known_plugin_kinds() + "); in a storage-appliance patch (product " +
                      in_quotes(kStorageApplianceProduct) +
                      ") the installer takes it as a storage-appliance file: installed at its "
                      "absolute \"dir\" and checked by the storage appliance's version check"));
}

// The gate's surprises, at the key that shapes them most.
void check_window(Manifest &manifest, const TableReader &patch)
{
    const PatchInfo &info = manifest.patch;
    // has() tells an explicit bound apart from one that read_bound defaulted to the target
    // version, because the two values can be equal.
    GateInputs gate{info.target_version, info.version_min, info.version_max,
                    patch.has("version_min"), patch.has("version_max")};
    std::string warning = gate_warning(gate);
    if (warning.empty())
        return;
    // The warning is attached to the most specific key the manifest actually contains:
    // version_max, then version_min, and target_version when neither bound was given.
    const char *key = gate.max_given   ? "version_max"
                      : gate.min_given ? "version_min"
                                       : "target_version";
    manifest.warnings.push_back(patch.warning(key, warning));
}

// Whether both files hold the same bytes (one file named twice does).
content_match same_content(const FileEntry &a, const FileEntry &b)
{
    // Differing sizes settle the question without opening either file.
    if (a.size != b.size)
        return CONTENT_DIFFERS;
    struct stat sa, sb;
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer.
    unique_fd fa(open(a.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    unique_fd fb(open(b.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fa.fd < 0 || fb.fd < 0 || fstat(fa.fd, &sa) != 0 || fstat(fb.fd, &sb) != 0)
        return CONTENT_UNREADABLE;
    // One file named twice shares an inode and needs no byte comparison. Any other pair goes
    // through compare_contents.
    return same_inode(sa, sb) ? CONTENT_SAME : compare_contents(fa.fd, fb.fd);
}

[[noreturn]] void fail_at_name(const Manifest &manifest, size_t index, const std::string &problem)
{
    const FileEntry &file = manifest.files[index];
    // The error points at the later entry's name key and prefixes the entry's label and key name,
    // as TableReader messages do.
    throw ManifestError(manifest.path, file.name_place.line, file.name_place.column,
                        file_table_label(index) + " key " + in_quotes(file.name_place.key) + ": " +
                            problem);
}

void check_shared_names(Manifest &manifest)
{
    std::map<std::string, size_t> first;
    for (size_t i = 0; i < manifest.files.size(); i++) {
        // The map holds the first entry for each file name. Each later entry with that name is
        // compared against that first one.
        auto [it, added] = first.emplace(manifest.files[i].name, i);
        if (added)
            continue;
        content_match same = same_content(manifest.files[it->second], manifest.files[i]);
        // Unreadable and differing content are both fatal. Identical content falls through to the
        // warning below, because the installer still refuses when the two destinations' originals
        // differ on the host.
        if (same == CONTENT_UNREADABLE)
            fail_at_name(manifest, i,
                         with_errno("cannot compare with " + file_table_label(it->second), errno));
        if (same == CONTENT_DIFFERS)
            fail_at_name(manifest, i,
                         file_table_label(it->second) + " has the same name " +
                             in_quotes(manifest.files[i].name) +
                             " but other content: the installer keeps one saved original per "
                             "file name, so this destination's original would never be saved");
        const FileEntry &file = manifest.files[i];
        manifest.warnings.push_back(manifest_warning(
            manifest.path, file.name_place.line, file.name_place.column,
            file_table_label(i) + " key " + in_quotes(file.name_place.key) + ": " +
                file_table_label(it->second) + " has the same name " + in_quotes(file.name) +
                ": the installer keeps one saved original per file name, so it refuses to "
                "install where the two destinations hold different originals (or one is "
                "missing)"));
    }
}

void check_payload_size(const Manifest &manifest)
{
    // The running total is checked after each addition. The error therefore lands on the first
    // file whose source pushes the payload past kMaxPayload, and it reports the total up to and
    // including that file.
    uint64_t total = 0;
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const FileEntry &file = manifest.files[i];
        total += file.size;
        if (total > kMaxPayload)
            throw ManifestError(
                manifest.path, file.source_line, file.source_column,
                file_table_label(i) + " key \"source\": with " + in_quotes(file.source_text) +
                    " the payload is " + number(total) + " bytes; an installer holds at most " +
                    number(kMaxPayload) + " bytes (" + number(kMaxPayload >> 20) + " MiB)");
    }
}

// The installer makes files, never directories.  A directory that another
// file of the patch replaces a file in is known to be there; one that only
// new files go to must be there already, which the product alone can tell.
void check_new_directories(Manifest &manifest, const std::vector<TableReader> &files)
{
    // A directory counts as known when some entry replaces a file in it, meaning that entry is
    // neither "create" nor "optional". Optional entries are left out. `warned` limits each unknown
    // directory to one warning, at the first create entry that targets it.
    std::set<std::string> known, warned;
    for (const FileEntry &file : manifest.files)
        if (!file.flags.create && !file.flags.optional)
            known.insert(file.dir);
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const FileEntry &file = manifest.files[i];
        if (!file.flags.create || known.count(file.dir) || !warned.insert(file.dir).second)
            continue;
        manifest.warnings.push_back(files[i].warning(
            "create", "no other file of the patch replaces one in " + in_quotes(file.dir) +
                          ", so the product must already have that directory: the installer "
                          "creates files, never directories (its system check refuses a "
                          "missing one)"));
    }
}

}  // namespace

// Each entry gets either the script-name check or the ordinary-name check, depending on its role.
// Duplicates, new directories and the version window are checked once all entries have passed
// their own checks.
void check_manifest_rules(Manifest &manifest, const TableReader &patch,
                          const std::vector<TableReader> &files)
{
    check_patch_store(manifest, patch);
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const FileEntry &file = manifest.files[i];
        if (file.role == Role::none)
            check_ordinary_name(manifest, file, files[i]);
        else
            check_script_name(manifest, file, files[i]);
        check_paths(manifest, file, files[i]);
        check_plugin_kind(manifest, file, files[i]);
    }
    check_duplicates(manifest, files);
    check_new_directories(manifest, files);
    check_window(manifest, patch);
}

// This must run after measure_sizes, since both checks read file.size. The payload total is
// checked before any two sources are opened and compared.
void check_payload_rules(Manifest &manifest)
{
    check_payload_size(manifest);
    check_shared_names(manifest);
}

}  // namespace hfxgen
