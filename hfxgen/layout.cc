// Cutting the payload into chunks and chunk sources.
#include "layout.h"

#include <algorithm>

#include "errors.h"
#include "payload/payload.h"

namespace hfxgen
{

static_assert(kChunkSize == HFX_CHUNK_SIZE,
              "hfxgen and the installer must agree on the chunk size");

namespace
{

// Hands out chunks to sources in order, starting a new source when one is full.
class Planner
{
  public:
    explicit Planner(uint64_t per_source) : per_source_(per_source) {}

    void add_file(size_t file, uint64_t size, uint64_t first_chunk, uint64_t count)
    {
        // Each pass takes as many chunks as fit in the current source and records them as one
        // segment. Example: with 1024 per source, 1000 used and a 40-chunk file, segments of 24
        // and 16 chunks result, the second at offset 24 * 64512.
        for (uint64_t index = 0; index < count;) {
            uint64_t take = std::min(count - index, room());
            uint64_t offset = index * kChunkSize;
            // Only a file's last segment can be short: end is clamped to the file size, so its
            // length covers the final partial chunk.
            uint64_t end = std::min(size, (index + take) * kChunkSize);
            current().segments.push_back({file, first_chunk + index, take, offset, end - offset});
            used_ += take;
            index += take;
        }
    }

    std::vector<ChunkSource> take_sources() { return std::move(sources_); }

  private:
    uint64_t room()
    {
        // A source opens only when a chunk needs room, so no empty source is ever created; an
        // empty file adds neither a segment nor a source.
        if (sources_.empty() || used_ == per_source_) {
            sources_.push_back({static_cast<unsigned>(sources_.size() + 1), {}});
            used_ = 0;
        }
        return per_source_ - used_;
    }

    ChunkSource &current() { return sources_.back(); }

    uint64_t per_source_;
    uint64_t used_ = 0;
    std::vector<ChunkSource> sources_;
};

}  // namespace

uint64_t chunk_count(uint64_t size)
{
    // Rounds up: 64512 bytes give 1 chunk, 64513 give 2, and 0 gives 0.
    return size / kChunkSize + (size % kChunkSize != 0);
}

uint64_t chunk_size(uint64_t size, uint64_t index)
{
    return std::min(kChunkSize, size - index * kChunkSize);
}

Layout plan_layout(const std::vector<uint64_t> &sizes, uint64_t chunks_per_source)
{
    Layout layout;
    Planner planner(chunks_per_source);
    uint64_t next = 1;
    for (size_t file = 0; file < sizes.size(); file++) {
        uint64_t count = chunk_count(sizes[file]);
        if (count > UINT32_MAX)
            throw Error("file #" + std::to_string(file + 1) + " is too large for the file table");
        // Numbers run on across files; an empty file gets first 0 and uses up no number.
        layout.files.push_back({count ? next : 0, count});
        planner.add_file(file, sizes[file], next, count);
        next += count;
    }
    layout.sources = planner.take_sources();
    return layout;
}

}  // namespace hfxgen
