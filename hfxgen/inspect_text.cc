/*
 * Renders InstallerFacts as a report for a person: a heading with the installer's path, HFX
 * number, target version and identifier, then one padded label line per property, then two lines
 * per file, its path and a comma-separated list of details. Each text taken from the image goes
 * through terminal_text, so control bytes and invalid UTF-8 print as escapes. Flag sets become
 * word lists by collecting the names of the set flags in a fixed order and joining them through
 * listed.
 */
#include "inspect_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "installer_traits.h"
#include "json_writer.h"
#include "wording.h"

namespace hfxgen
{

namespace
{

// The result is four characters: byte 0x1b gives \x1b. The eight-byte buffer holds them and the
// terminating NUL.
std::string hex_escape(unsigned char byte)
{
    char text[8];
    snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(byte));
    return text;
}

// "a, b and c"; `none` for an empty list.
std::string listed(const std::vector<std::string> &items, const std::string &none)
{
    return items.empty() ? none : joined_list(items, " and ");
}

std::string line(const std::string &label, const std::string &text)
{
    std::string padded = "  " + label;
    // Pads two spaces plus the label to 14 columns so the texts line up. "  record" is 8
    // characters and gets 6 spaces; the longest label, "signature", leaves 3.
    padded.resize(14, ' ');
    return padded + text + "\n";
}

std::string services_text(int16_t state)
{
    static const char *const meanings[] = {
        "stop all services",
        "stop the services the readme names",
        "services keep running",
    };
    std::string text = std::to_string(state) + ", ";
    // The number is always shown, and only 0 to 2 index the table. So 5 gives "5, not a state the
    // installer knows", and -1 does the same.
    return text + (state >= 0 && state <= 2 ? meanings[state] : "not a state the installer knows");
}

std::string kind_text(const KindFlags &kind)
{
    std::vector<std::string> set;
    for (const auto &[flag, name] : {std::pair{kind.app, "app"},
                                     {kind.spec, "spec"},
                                     {kind.vcenter, "vcenter"},
                                     {kind.swladdin, "swladdin"},
                                     {kind.sql, "sql"},
                                     {kind.cofferapp, "cofferapp"}})
        if (flag)
            set.push_back(name);
    return listed(set, "plain product patch");
}

std::string scripts_text(const ScriptFlags &scripts)
{
    std::vector<std::string> set;
    for (const auto &[flag, name] : {std::pair{scripts.preprocess, "preprocess"},
                                     {scripts.postprocess, "postprocess"},
                                     {scripts.pre_uninstall, "pre_uninstall"},
                                     {scripts.post_uninstall, "post_uninstall"},
                                     {scripts.install_failure, "install_failure"}})
        if (flag)
            set.push_back(name);
    return listed(set, "none");
}

std::string payload_text(const InstallerFacts &facts)
{
    // A raw payload shows no level. A zstd payload at level 19 reads "zstd, level 19".
    if (facts.coding == Coding::raw)
        return "raw";
    return std::string(coding_name(facts.coding)) + ", level " + std::to_string(facts.coding_level);
}

std::string signature_text(const SignatureFacts &signature)
{
    if (!signature.is_signed)
        return "not signed";
    std::string verdict = signature.verdict;
    // Known verdict words are replaced by phrases; any other verdict is printed as it stands.
    if (verdict == "appended")
        verdict = "bytes appended after signing";
    else if (verdict == "truncated")
        verdict = "truncated after signing";
    else if (verdict == "misplaced")
        verdict = "the signature slot is damaged";
    else if (verdict == "altered")
        verdict = "altered after signing";
    return "signed by " + terminal_text(signature.key) + ", " + verdict;
}

std::string bytes_text(uint64_t size)
{
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

// How the image holds the entry when not as it is: "stored zstd, N bytes"
// or "stored as a delta against cksum C, N bytes"; "" when raw.
std::string storage_text(const EntryFacts &file, Coding coding)
{
    // A delta is reported whatever the image's coding, with its reference checksum and the bytes
    // stored for it.
    if (file.delta)
        return "stored as a delta against cksum " + std::to_string(file.delta->reference_checksum) +
               ", " + bytes_text(file.stored_size);
    // Raw and not a delta: the empty string tells file_details to leave the storage detail out.
    if (coding == Coding::raw)
        return "";
    return "stored zstd, " + bytes_text(file.stored_size);
}

std::string file_details(const EntryFacts &file, Coding coding)
{
    // Size and checksum always lead; the other details are appended only when the entry has them.
    // An example is "12 bytes, cksum 345, postprocess script, required".
    std::vector<std::string> details{
        bytes_text(file.size),
        "cksum " + std::to_string(file.checksum),
    };
    if (std::string storage = storage_text(file, coding); !storage.empty())
        details.push_back(storage);
    if (file.role != Role::none)
        details.push_back(std::string(role_name(file.role)) + " script");
    if (file.plugin)
        details.push_back("plugin " + terminal_text(*file.plugin));
    if (!file.version_tag.empty())
        details.push_back("version tag " + terminal_text(file.version_tag));
    if (file.java_release)
        details.push_back("Java release " + terminal_text(*file.java_release));
    if (!file.orig_checksums.empty()) {
        std::vector<std::string> sums;
        for (uint32_t sum : file.orig_checksums)
            sums.push_back(std::to_string(sum));
        // The list is non-empty inside this branch, so the empty `none` text is never used.
        details.push_back("replaces cksum " + listed(sums, ""));
    }
    const EntryFlags &flags = file.flags;
    for (const auto &[flag, name] : {std::pair{flags.required, "required"},
                                     {flags.optional, "optional"},
                                     {flags.create, "create"},
                                     {flags.allow_identical, "allow_identical"},
                                     {flags.replace_symlink, "replace_symlink"},
                                     {flags.spec_install_sh, "spec_install_sh"},
                                     {flags.no_version_check, "no_version_check"},
                                     {flags.tag_in_master, "tag_in_master"}})
        if (flag)
            details.push_back(name);
    std::string text;
    for (const std::string &detail : details)
        text += (text.empty() ? "" : ", ") + detail;
    return text;
}

}  // namespace

std::string terminal_text(std::string_view bytes)
{
    std::string out;
    // Steps by whole UTF-8 sequences. A length of 0 marks a byte that starts no valid sequence;
    // that byte is escaped alone and the loop advances by one.
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length = utf8_sequence_length(bytes.substr(i));
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
        bool control =
            c < 0x20 || c == 0x7F ||
            (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0);
        if (length == 0 || control) {
            // A C1 control escapes both of its bytes: C2 85 becomes \xc2\x85.
            for (size_t j = 0; j < std::max<size_t>(length, 1); j++) {
                unsigned char byte = static_cast<unsigned char>(bytes[i + j]);
                out += byte == '\n'   ? "\\n"
                       : byte == '\t' ? "\\t"
                       : byte == '\r' ? "\\r"
                                      : hex_escape(byte);
            }
            i += std::max<size_t>(length, 1);
            continue;
        }
        // Doubling backslashes keeps a literal \x41 in the input apart from an escape this
        // function writes.
        if (c == '\\')
            out += "\\\\";
        else
            out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

std::string inspect_text(const std::filesystem::path &installer, const InstallerFacts &facts)
{
    const PatchFacts &patch = facts.patch;
    std::string text = terminal_text(installer.string()) + ": HFX " + std::to_string(patch.hfx) +
                       " for " + terminal_text(patch.target_version) + " (" +
                       patch_identifier(patch) + ")\n";
    text += line("record", terminal_text(record_line(patch)));
    text += line("product", terminal_text(patch.product));
    text += line("window",
                 terminal_text(patch.version_min) + " to " + terminal_text(patch.version_max));
    text += line("platform", terminal_text(patch.platform));
    text += line("services", services_text(patch.services_state));
    text += line("internal", patch.internal ? "yes" : "no");
    text += line("kind", kind_text(kind_flags(patch.product, facts.files)));
    text += line("scripts", scripts_text(script_flags(facts.files)));
    text += line("payload", payload_text(facts));
    text += line("signature", signature_text(facts.signature));
    text += line("built by", "hfxgen " + terminal_text(facts.hfxgen_version));
    // The count line comes before the list. Each file then gets its path indented by four spaces
    // and its details by eight.
    text += line("files", std::to_string(facts.files.size()));
    for (const EntryFacts &file : facts.files) {
        text += "    " + terminal_text(file.dir) + "/" + terminal_text(file.name) + "\n";
        // The image-wide coding is passed so that storage_text can tell a raw payload, where it
        // shows nothing, from zstd.
        text += "        " + file_details(file, facts.coding) + "\n";
    }
    return text;
}

}  // namespace hfxgen
