/*
 * Tests the fileDef helpers on entries built in memory: how a full path is formed from dir, name,
 * base and the add-in flag, the checksum and size over payload chunks, writing the content out,
 * and agreement with the system cksum tool. ChunkedFile holds the chunk data in its own vectors
 * and points the entry at them, so each test can choose how content is split.
 */
#include <gtest/gtest.h>

#include "scratch.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "console/display.h"
#include "payload/filedef.h"
#include "state/state.h"

namespace
{

// Points a scratch entry at `pieces`, one chunk each.
struct ChunkedFile {
    // chunks point into the strings in pieces, and list points into chunks. The object must
    // outlive every use of file.
    explicit ChunkedFile(std::vector<std::string> parts) : pieces(std::move(parts))
    {
        for (const auto &p : pieces)
            chunks.push_back({p.size(), reinterpret_cast<const unsigned char *>(p.data())});
        // chunks is complete before any address is taken, so no later push_back can move the
        // elements that list points to.
        for (const auto &c : chunks)
            list.push_back(&c);
        file.dir = "/d";
        file.name = "n";
        file.num_chunks = static_cast<uint32_t>(list.size());
        // With no parts, the entry has zero chunks and a null chunk table.
        file.chunks = list.empty() ? nullptr : list.data();
    }
    std::vector<std::string> pieces;
    std::vector<chunk> chunks;
    std::vector<const chunk *> list;
    fileDef file = {};
};

// fileDef_getFullName returns a malloc'd string. It is copied, then freed here.
std::string full_name(const char *dir, const char *name, const char *base)
{
    fileDef file = {};
    file.dir = dir;
    file.name = name;
    char *path = fileDef_getFullName(&file, base);
    std::string result = path;
    free(path);
    return result;
}

}  // namespace

// Without g_swladdin, a base is put before dir with no slash cleanup, so a trailing slash gives
// "//". With it, a non-empty base replaces dir and is joined to the name, adding '/' only when the
// base ends in neither separator. An empty base falls back to dir.
TEST(FileDef, FullNameRules)
{
    struct {
        int addin;
        const char *dir, *name, *base, *path;
    } cases[] = {
        {0, "/opt/dodav/bin", "tool", "", "/opt/dodav/bin/tool"},  // absolute dir
        {0, "/stashwell/bin", "catalogd", "/usr/zelvo", "/usr/zelvo/stashwell/bin/catalogd"},
        {0, "/stashwell/bin", "catalogd", "/usr/zelvo/", "/usr/zelvo//stashwell/bin/catalogd"},
        {1, "/ignored", "AddIn.dll", "C:\\Addins\\", "C:\\Addins\\AddIn.dll"},
        {1, "/ignored", "AddIn.dll", "/srv/addin", "/srv/addin/AddIn.dll"},
        {1, "/abs", "AddIn.dll", "", "/abs/AddIn.dll"},  // an empty base still uses dir
    };
    for (const auto &c : cases) {
        g_swladdin = c.addin;
        EXPECT_EQ(full_name(c.dir, c.name, c.base), c.path) << c.base;
    }
    // The add-in flag is global, so it is cleared for later tests.
    g_swladdin = 0;
}

TEST(FileDef, ChecksumAndSizeDoNotDependOnChunking)
{
    // "abc" whole, split into single bytes, and split 2+1 must give the same checksum and size.
    for (auto parts : {std::vector<std::string>{"abc"}, {"a", "b", "c"}, {"ab", "c"}}) {
        ChunkedFile f(parts);
        EXPECT_EQ(fileDef_getChecksum(&f.file), 1219131554u);
        EXPECT_EQ(fileDef_getFileSize(&f.file), 3u);
    }
    ChunkedFile empty({});
    EXPECT_EQ(fileDef_getChecksum(&empty.file), 4294967295u);
    EXPECT_EQ(fileDef_getFileSize(&empty.file), 0u);
    // 256 bytes fold two length bytes; the system cksum of 256 zero bytes.
    ChunkedFile zeros({std::string(200, '\0'), std::string(56, '\0')});
    EXPECT_EQ(fileDef_getChecksum(&zeros.file), 4215202376u);
}

TEST(FileDef, ExtractWritesTheContentOrSaysWhy)
{
    Scratch scratch;
    const char *dir = scratch.path.c_str();
    g_extract_only = 1;  // keep the session log out of this test
    ChunkedFile f({"12345", "6789"});
    std::string path = std::string(dir) + "/out";
    ASSERT_EQ(fileDef_extract(&f.file, path.c_str()), 1);
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "123456789");

    ChunkedFile empty({});
    ASSERT_EQ(fileDef_extract(&empty.file, path.c_str()), 1);  // truncates
    std::ifstream again(path);
    EXPECT_EQ(again.peek(), EOF);

    testing::internal::CaptureStderr();
    // The parent directory does not exist, so opening fails. The call returns 0 and prints the
    // system's reason.
    EXPECT_EQ(fileDef_extract(&f.file, (std::string(dir) + "/missing/out").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open file: No such file or directory\n");
    g_extract_only = 0;
}

// The in-memory checksum of content chunked as the generator chunks it
// equals the system cksum of the same bytes, around every chunk boundary.
TEST(FileDef, ChecksumEqualsTheSystemCksum)
{
    // A fixed seed makes each size's content the same on every run.
    std::mt19937 random(7);
    for (size_t size : {size_t{1}, size_t{255}, size_t{256}, size_t{65535}, size_t{64511},
                        size_t{64512}, size_t{64513}, size_t{2 * 64512}, size_t{2 * 64512 + 1},
                        size_t{3 * 64512 - 1}, size_t{16384 * 9 + 7}}) {
        std::string content(size, '\0');
        for (char &c : content)
            c = static_cast<char>(random());
        std::vector<std::string> parts;
        // Splits the content the way the generator does: full HFX_CHUNK_SIZE pieces, with a
        // shorter last piece when the size is not a multiple.
        for (size_t at = 0; at < size; at += HFX_CHUNK_SIZE)
            parts.push_back(content.substr(at, HFX_CHUNK_SIZE));
        ChunkedFile f(parts);

        char path[] = "/tmp/hfx-cksum-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), size), static_cast<ssize_t>(size));
        close(fd);
        // cksum reads standard input, so its output begins with the checksum, and fscanf takes
        // that first number.
        FILE *pipe = popen((std::string("cksum < ") + path).c_str(), "r");
        unsigned long expected = 0;
        ASSERT_EQ(fscanf(pipe, "%lu", &expected), 1);
        pclose(pipe);
        unlink(path);
        EXPECT_EQ(fileDef_getChecksum(&f.file), expected) << size;
        EXPECT_EQ(fileDef_getFileSize(&f.file), size);
    }
}
