// Cutting payloads into chunks and chunk sources.
#include "layout.h"

#include <gtest/gtest.h>

namespace
{

using hfxgen::kChunkSize;

// chunk_count is the size divided by kChunkSize, rounded up. Every chunk is full except the last,
// which holds the remainder. For example, 2 * kChunkSize + 5 gives three chunks, the last of them
// 5 bytes long. A size of zero gives no chunks.
TEST(Layout, ChunkCountsAndSizesAtTheBoundaries)
{
    struct Case {
        uint64_t size;
        std::vector<uint64_t> chunk_sizes;
    };
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {kChunkSize - 1, {kChunkSize - 1}},
        {kChunkSize, {kChunkSize}},
        {kChunkSize + 1, {kChunkSize, 1}},
        {2 * kChunkSize, {kChunkSize, kChunkSize}},
        {2 * kChunkSize + 5, {kChunkSize, kChunkSize, 5}},
    };
    for (const Case &c : cases) {
        // ASSERT rather than EXPECT, because the loop below indexes chunk_sizes by the expected
        // count.
        ASSERT_EQ(hfxgen::chunk_count(c.size), c.chunk_sizes.size()) << "size " << c.size;
        for (uint64_t i = 0; i < c.chunk_sizes.size(); i++)
            EXPECT_EQ(hfxgen::chunk_size(c.size, i), c.chunk_sizes[i])
                << "size " << c.size << " chunk " << i;
    }
}

TEST(Layout, ChunksAreNumberedAcrossFilesAndEmptyFilesHaveNone)
{
    // Chunk numbers start at 1 and run on from one file to the next: the first file takes 1 and 2,
    // the one-byte file takes 3, and the last file takes 4 to 6. The empty file gets first 0 and
    // count 0. With the default limit all six chunks fit in one source.
    hfxgen::Layout layout = hfxgen::plan_layout({kChunkSize + 1, 0, 1, 3 * kChunkSize});
    ASSERT_EQ(layout.files.size(), 4u);
    const std::pair<uint64_t, uint64_t> expected[] = {{1, 2}, {0, 0}, {3, 1}, {4, 3}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(layout.files[i].first, expected[i].first) << "file " << i;
        EXPECT_EQ(layout.files[i].count, expected[i].second) << "file " << i;
    }
    ASSERT_EQ(layout.sources.size(), 1u);
    EXPECT_EQ(layout.sources[0].segments.size(), 3u);  // the empty file has no segment
}

// Chunk numbering stays global while sources are cut. Sources are numbered from 1. A segment's
// offset and length are in bytes within its own file, so the spilled part of file 0 starts at byte
// 3 * kChunkSize and holds the last 10 bytes.
TEST(Layout, SourcesAreCutAtTheChunkLimitEvenInsideAFile)
{
    // Three chunks per source: file 0 (4 chunks) spills into source 2,
    // which file 1 (2 chunks) then fills.
    hfxgen::Layout layout = hfxgen::plan_layout({3 * kChunkSize + 10, kChunkSize + 7}, 3);
    ASSERT_EQ(layout.sources.size(), 2u);
    struct Expected {
        unsigned source;
        size_t file;
        uint64_t first_chunk, count, offset, length;
    };
    const Expected expected[] = {
        {1, 0, 1, 3, 0, 3 * kChunkSize},
        {2, 0, 4, 1, 3 * kChunkSize, 10},
        {2, 1, 5, 2, 0, kChunkSize + 7},
    };
    // n counts the segments seen across all sources. Each one is checked against the next expected
    // row, and the final check catches any rows left unmatched.
    size_t n = 0;
    for (const hfxgen::ChunkSource &source : layout.sources)
        for (const hfxgen::Segment &segment : source.segments) {
            ASSERT_LT(n, std::size(expected));
            const Expected &e = expected[n++];
            EXPECT_EQ(source.number, e.source) << "segment " << n;
            EXPECT_EQ(segment.file, e.file) << "segment " << n;
            EXPECT_EQ(segment.first_chunk, e.first_chunk) << "segment " << n;
            EXPECT_EQ(segment.count, e.count) << "segment " << n;
            EXPECT_EQ(segment.offset, e.offset) << "segment " << n;
            EXPECT_EQ(segment.length, e.length) << "segment " << n;
        }
    EXPECT_EQ(n, std::size(expected));
}

// No chunks means no sources: not even an empty source is created, whether the list has no files
// or only empty files.
TEST(Layout, NoFilesMeansNoChunkSources)
{
    EXPECT_TRUE(hfxgen::plan_layout({}).sources.empty());
    EXPECT_TRUE(hfxgen::plan_layout({0, 0}).sources.empty());
}

}  // namespace
