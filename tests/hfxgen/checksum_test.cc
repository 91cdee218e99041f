// The generator's POSIX cksum implementation.
#include "checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

using hfxgen::checksum_bytes;

// Bit at a time, straight from the definition: the reference for the
// table-driven code.
uint32_t reference_cksum(const std::string &bytes)
{
    uint32_t reg = 0;
    auto feed = [&reg](unsigned char byte) {
        // Each byte is XORed into the top eight bits of the register, and the register is shifted
        // once per bit, most significant bit first, using the POSIX cksum polynomial.
        reg ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; bit++)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    };
    for (char c : bytes)
        feed(static_cast<unsigned char>(c));
    // The length is fed after the data, least significant byte first, and only as many bytes as it
    // needs: 300 feeds 0x2C then 0x01. An empty input feeds no length bytes, so the register stays
    // 0 and its complement is 4294967295, the first known value.
    for (uint64_t length = bytes.size(); length != 0; length >>= 8)
        feed(static_cast<unsigned char>(length & 0xFF));
    return ~reg;
}

TEST(Checksum, KnownValuesOfThePosixTool)
{
    struct Case {
        std::string bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 4294967295u},
        {"123456789", 930766865u},
        {"hello\n", 3015617425u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(checksum_bytes(c.bytes).value, c.expected) << '"' << c.bytes << '"';
        EXPECT_EQ(checksum_bytes(c.bytes).length, c.bytes.size());
    }
}

TEST(Checksum, MatchesTheBitwiseDefinitionAtEveryTailLength)
{
    // Every size from 0 through 40 is tried, each with its own seed, so each length gets different
    // bytes.
    for (size_t size = 0; size <= 40; size++) {
        std::string bytes = hfxgen_test::pattern_bytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(checksum_bytes(bytes).value, reference_cksum(bytes)) << "size " << size;
    }
}

TEST(Checksum, DescriptorChecksumCoversReadsLargerThanOneBuffer)
{
    hfxgen_test::Scratch scratch;
    // 2 MiB plus 777 bytes (2097929 in all) is more than one buffer and leaves a remainder that is
    // not a round size.
    std::string bytes = hfxgen_test::pattern_bytes((1 << 20) * 2 + 777, 5);
    hfxgen_test::write_file(scratch / "data", bytes);
    int fd = open((scratch / "data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    hfxgen::Checksum sum;
    ASSERT_TRUE(hfxgen::checksum_fd(fd, sum));
    close(fd);
    EXPECT_EQ(sum.value, reference_cksum(bytes));
    EXPECT_EQ(sum.length, bytes.size());
}

TEST(Checksum, ReadErrorIsReported)
{
    hfxgen_test::Scratch scratch;
    int fd = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);  // reading a directory fails
    ASSERT_GE(fd, 0);
    // The sum starts non-zero; only the result and errno are checked, not what the call leaves in
    // it.
    hfxgen::Checksum sum{123, 456};
    EXPECT_FALSE(hfxgen::checksum_fd(fd, sum));
    // On a directory, read() fails with EISDIR; checksum_fd must leave errno as read() set it.
    EXPECT_EQ(errno, EISDIR);
    close(fd);
}

}  // namespace
