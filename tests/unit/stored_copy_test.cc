// Copying a raw file's stored bytes from the image file inside the kernel:
// the right bytes from the right place of the file, and nothing at all
// where the bytes do not lie in a read-only stretch of the image.
#include "payload/stored_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/fd_io.h"

namespace
{

// Bytes of the test binary's read-only data, not all alike, so that a copy
// from a wrong offset shows.
constexpr std::array<unsigned char, 200000> pattern()
{
    std::array<unsigned char, 200000> bytes{};
    uint32_t seed = 7;
    for (unsigned char &byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}
const std::array<unsigned char, 200000> k_stored = pattern();

struct OneChunkFile {
    chunk piece;
    const chunk *list[1];
    fileDef file{};
    OneChunkFile(const unsigned char *data, uint64_t size) : piece{size, data}, list{&piece}
    {
        file.num_chunks = 1;
        file.chunks = list;
    }
};

// A file beside the test binary: the same file system, where the kernel
// copies between files without a fallback.
struct Output {
    std::string path;
    unique_fd fd{-1};
    Output()
        : path((std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                ("stored-copy-" + std::to_string(getpid())))
                   .string())
    {
        fd = unique_fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    ~Output() { unlink(path.c_str()); }
    std::string content() const
    {
        std::string bytes;
        unique_fd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(read_all(in.fd, &bytes, 1 << 20));
        return bytes;
    }
};

}  // namespace

TEST(StoredCopy, CopiesTheImagesOwnBytes)
{
    if (access("/proc/self/exe", R_OK) != 0)
        GTEST_SKIP() << "no /proc here: the copy is never tried";
    Output out;
    ASSERT_GE(out.fd.fd, 0);
    OneChunkFile file(k_stored.data() + 12345, 150000);
    ASSERT_EQ(copy_stored_bytes(&file.file, out.fd.fd), STORED_COPIED);
    EXPECT_TRUE(out.content() ==
                std::string(reinterpret_cast<const char *>(k_stored.data()) + 12345, 150000));
}

TEST(StoredCopy, BytesOutsideTheImageAreNotCopied)
{
    Output out;
    ASSERT_GE(out.fd.fd, 0);
    std::string heap(5000, 'h');
    unsigned char stack[64] = {};
    for (const auto &[name, data, size] :
         {std::tuple{"heap", reinterpret_cast<const unsigned char *>(heap.data()), heap.size()},
          std::tuple{"stack", static_cast<const unsigned char *>(stack), sizeof stack}}) {
        SCOPED_TRACE(name);
        OneChunkFile file(data, size);
        EXPECT_EQ(copy_stored_bytes(&file.file, out.fd.fd), STORED_NOT_HERE);
    }
    EXPECT_EQ(out.content(), "");
}
