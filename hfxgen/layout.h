// How a payload is cut into chunks and the chunks spread over the numbered
// chunk sources.  Chunks are numbered from 1 across the whole payload in
// file-table order; every chunk of a file but its last holds kChunkSize
// bytes.  A chunk source takes at most kChunksPerSource chunks (about 63 MiB)
// so that a big payload compiles in parallel.
#ifndef HFXGEN_LAYOUT_H
#define HFXGEN_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hfxgen
{

inline constexpr uint64_t kChunkSize = 64512;
inline constexpr uint64_t kChunksPerSource = 1024;

// A file's chunks: numbers first .. first+count-1; first is 0 for an empty file.
struct FileChunks {
    uint64_t first = 0;
    uint64_t count = 0;
};

// Consecutive chunks of one file that land in the same chunk source; their
// bytes are one contiguous range of the file.
struct Segment {
    size_t file = 0;
    uint64_t first_chunk = 0;
    uint64_t count = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct ChunkSource {
    unsigned number = 0;  // chunks<number>.cc, from 1
    std::vector<Segment> segments;
};

struct Layout {
    std::vector<FileChunks> files;
    std::vector<ChunkSource> sources;
};

// Number of chunks of a file of `size` bytes.
uint64_t chunk_count(uint64_t size);

// Size of the chunk at `index` (from 0) of a file of `size` bytes.
uint64_t chunk_size(uint64_t size, uint64_t index);

// The layout of files of the given sizes, in order.  Throws Error when a file
// needs more chunks than the file table can count.
Layout plan_layout(const std::vector<uint64_t> &sizes,
                   uint64_t chunks_per_source = kChunksPerSource);

}  // namespace hfxgen

#endif
