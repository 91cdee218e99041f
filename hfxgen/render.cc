// Assembling the generated sources of one manifest.
#include "render.h"

#include <algorithm>
#include <cctype>

#include "compress.h"
#include "emit_chunks.h"
#include "emit_metadata.h"

namespace hfxgen
{

namespace
{

// Chunk sources are named prefix, source number, suffix, as in "chunks3.cc"; is_generated_name
// takes the same pieces apart again.
constexpr std::string_view kChunkPrefix = "chunks";
constexpr std::string_view kSuffix = ".cc";

// One stored size per file, in manifest order; this is all plan_layout is given, so the layout
// never depends on checksums.
std::vector<uint64_t> sizes_of(const Manifest &manifest)
{
    std::vector<uint64_t> sizes;
    for (const FileEntry &file : manifest.files)
        sizes.push_back(file.stored_size());
    return sizes;
}

// Empty text counts as no digits, so "chunks.cc" is not a generated name.
bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

}  // namespace

Layout layout_of(const Manifest &manifest)
{
    return plan_layout(sizes_of(manifest));
}

GeneratedFile render_metadata(const Manifest &manifest, const Layout &layout)
{
    return {kMetadataSource, emit_metadata(manifest, layout)};
}

std::vector<GeneratedFile> render_chunk_sources(const Manifest &manifest, const Layout &layout)
{
    std::vector<GeneratedFile> files;
    for (const ChunkSource &source : layout.sources)
        files.push_back(
            {std::string(kChunkPrefix) + std::to_string(source.number) + std::string(kSuffix),
             emit_chunk_source(manifest, source)});
    return files;
}

std::vector<GeneratedFile> render_sources(const Manifest &manifest)
{
    Layout layout = layout_of(manifest);
    std::vector<GeneratedFile> files{render_metadata(manifest, layout)};
    for (GeneratedFile &file : render_chunk_sources(manifest, layout))
        files.push_back(std::move(file));
    return files;
}

bool is_generated_name(const std::string &name)
{
    if (name == kMetadataSource || is_packed_name(name))
        return true;
    std::string_view view(name);
    // A name that starts with "chunks" and ends with ".cc" has at least nine characters, as the
    // two pieces cannot overlap, so the length below cannot underflow. Example: "chunks12.cc"
    // leaves "12", all digits, and is a generated name; "chunksA.cc" is not.
    if (!view.starts_with(kChunkPrefix) || !view.ends_with(kSuffix))
        return false;
    return all_digits(
        view.substr(kChunkPrefix.size(), view.size() - kChunkPrefix.size() - kSuffix.size()));
}

}  // namespace hfxgen
