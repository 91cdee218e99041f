// The file table as assembler data.
#include "file_table.h"

#include <algorithm>
#include <map>
#include <vector>

#include "file_entry_layout.h"
#include "literal.h"

namespace hfxgen
{

namespace
{

// The assembler text being built, with one label per distinct string.
class Assembly
{
  public:
    void line(const std::string &text) { out_ += asm_source_line(text); }

    // The label of a NUL-terminated copy of `text`, emitted once.
    std::string string_label(const std::string &text)
    {
        // The label number is the map's size before this insert, so the first distinct text gets
        // .Lhfx_str0 and the next .Lhfx_str1. A repeated text finds its existing entry and adds no
        // second .asciz line.
        auto [it, added] = strings_.emplace(text, ".Lhfx_str" + std::to_string(strings_.size()));
        if (added)
            string_lines_ += asm_source_line(it->second + ": .asciz " + asm_string(text));
        return it->second;
    }

    // The strings go into a read-only section of their own, after the rest.
    std::string finish() const
    {
        // The string lines switch to their own section and come after everything else, so no other
        // directive follows them into that section. The caller's .popsection then restores the
        // section that was current before.
        return out_ + asm_source_line(".section .rodata.hfx_strings,\"a\",@progbits") +
               string_lines_;
    }

  private:
    std::string out_;
    std::string string_lines_;
    std::map<std::string, std::string> strings_;
};

std::string number(uint64_t value)
{
    return std::to_string(value);
}

std::string chunk_list_name(const FileChunks &chunks)
{
    // The name is built from the file's first chunk number: a file whose chunks start at chunk 12
    // gets chunklist12. It is only emitted or referenced when the file has chunks.
    return "chunklist" + number(chunks.first);
}

std::string orig_checksums_name(size_t file)
{
    // The names are 1-based: the file at index 0 gets origchecksums1.
    return "origchecksums" + number(file + 1);
}

void emit_chunk_lists(Assembly &as, const Layout &layout)
{
    as.line(".section .data.rel.ro.hfx_chunklists,\"aw\",@progbits");
    as.line(".balign 8");
    for (const FileChunks &chunks : layout.files) {
        // A file with no chunks gets no list, and entry_values stores 0 in place of a pointer to
        // it.
        if (chunks.count == 0)
            continue;
        as.line(".globl " + chunk_list_name(chunks));
        as.line(chunk_list_name(chunks) + ":");
        // Up to eight chunk labels go on each .quad line. For first=5 and count=10 this gives
        // chunk5 to chunk12, then a second line with chunk13 and chunk14.
        for (uint64_t i = 0; i < chunks.count; i += 8) {
            std::string line = ".quad chunk" + number(chunks.first + i);
            for (uint64_t j = i + 1; j < std::min(i + 8, chunks.count); j++)
                line += ", chunk" + number(chunks.first + j);
            as.line(line);
        }
    }
}

void emit_orig_checksums(Assembly &as, const Manifest &manifest)
{
    as.line(".section .rodata.hfx_origchecksums,\"a\",@progbits");
    as.line(".balign 4");
    for (size_t i = 0; i < manifest.files.size(); i++) {
        const std::vector<uint32_t> &sums = manifest.files[i].orig_checksums;
        // A file with no accepted checksums gets no label, matching the "0" that entry_values
        // writes for it.
        if (sums.empty())
            continue;
        as.line(".globl " + orig_checksums_name(i));
        std::string line = orig_checksums_name(i) + ": .long ";
        for (size_t j = 0; j < sums.size(); j++)
            line += (j == 0 ? "" : ", ") + number(sums[j]);
        as.line(line);
    }
}

std::string text_or_null(Assembly &as, const std::optional<std::string> &text)
{
    // An absent text becomes a null pointer. A present one, even an empty one, gets a string
    // label.
    return text ? as.string_label(*text) : "0";
}

// The value of every member of one entry, in member order.
std::vector<std::string> entry_values(Assembly &as, const FileEntry &file, const FileChunks &chunks,
                                      size_t index)
{
    auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    Role role = file.role;
    // emit_entry pairs values[i] with kEntryMembers[i]. This list must therefore have the same
    // number of elements, in the same order, as kEntryMembers. The literal "0" values fill members
    // that hfxgen always leaves zero.
    return {
        number(file.checksum()),
        number(file.orig_checksums.size()),
        file.orig_checksums.empty() ? "0" : orig_checksums_name(index),
        as.string_label(file.dir),
        "0",
        as.string_label(file.name),
        number(chunks.count),
        chunks.count == 0 ? "0" : chunk_list_name(chunks),
        as.string_label(file.version_tag),
        flag(file.flags.tag_in_master),
        text_or_null(as, file.java_release),
        flag(file.flags.required),
        text_or_null(as, file.plugin),
        flag(file.flags.optional),
        flag(file.flags.create),
        "0",
        "0",
        flag(file.flags.allow_identical),
        flag(file.flags.replace_symlink),
        flag(file.flags.spec_install_sh),
        flag(file.flags.no_version_check),
        flag(role == Role::preprocess),
        flag(role == Role::postprocess),
        flag(role == Role::uninstall_pre),
        flag(role == Role::uninstall_post),
        flag(role == Role::install_failure),
        "0",
        "0",
    };
}

// One entry on one line: runs of members of one size share a directive,
// padding between them is spelled out, statements are separated by ";".
void emit_entry(Assembly &as, const std::vector<std::string> &values)
{
    std::string line;
    unsigned at = 0, run_size = 0;
    for (size_t i = 0; i < values.size(); i++) {
        const EntryMember &member = kEntryMembers[i];
        // Members are assumed sorted by offset. A gap between the end of the previous member and
        // this one's offset is filled with explicit zero bytes.
        bool padded = member.offset > at;
        if (padded)
            line += "; .zero " + number(member.offset - at);
        // A new directive starts after padding or when the size changes. Members at offsets 0 (4
        // bytes), 8 (8) and 16 (8) give ".long a; .zero 4; .quad b, c".
        if (padded || member.size != run_size)
            line +=
                std::string(line.empty() ? "" : "; ") + (member.size == 8 ? ".quad " : ".long ");
        else
            line += ", ";
        line += values[i];
        run_size = member.size;
        at = member.offset + member.size;
    }
    // Trailing padding makes each entry exactly kEntrySize bytes, so entry i lies at g_files + i *
    // kEntrySize.
    if (kEntrySize > at)
        line += "; .zero " + number(kEntrySize - at);
    as.line(line);
}

void emit_entries(Assembly &as, const Manifest &manifest, const Layout &layout)
{
    size_t count = manifest.files.size();
    as.line(".data");
    as.line(".balign 8");
    as.line(".globl g_files");
    as.line(".type g_files, @object");
    // C++ has no empty arrays: an empty table still has one (unused) entry.
    as.line(".size g_files, " + number(kEntrySize * (count == 0 ? 1 : count)));
    as.line("g_files:");
    if (count == 0)
        as.line(".zero " + number(kEntrySize));
    for (size_t i = 0; i < count; i++)
        emit_entry(as, entry_values(as, manifest.files[i], layout.files[i], i));
}

}  // namespace

// The records of the chunk sources are assembler data too (emit_chunks.cc).
std::string entry_layout_checks()
{
    // The text is compiled against the installer's headers, so any drift in the chunk or fileDef
    // layout fails the build instead of misreading data. A chunk must be 16 bytes, with size at
    // offset 0 and data at offset 8.
    std::string out = "static_assert(sizeof(chunk) == 16 && offsetof(chunk, size) == 0 && "
                      "offsetof(chunk, data) == 8);\n";
    out += "static_assert(sizeof(fileDef) == " + number(kEntrySize) + ");\n";
    for (const EntryMember &member : kEntryMembers)
        out += "static_assert(offsetof(fileDef, " + std::string(member.name) +
               ") == " + number(member.offset) + " && sizeof(fileDef::" + member.name +
               ") == " + number(member.size) + ");\n";
    return out;
}

std::string emit_file_table(const Manifest &manifest, const Layout &layout)
{
    Assembly as;
    // pushsection/popsection leave the compiler's own current section unchanged around this
    // top-level asm.
    as.line(".pushsection .data");
    emit_chunk_lists(as, layout);
    emit_orig_checksums(as, manifest);
    emit_entries(as, manifest, layout);
    std::string text = as.finish() + asm_source_line(".popsection");
    // The checks come before the asm block. All labels the entries reference are defined within
    // the same block.
    return entry_layout_checks() + "\n__asm__(\n" + text + ");\n";
}

}  // namespace hfxgen
