// Tests of the cksum checksum: known values, agreement of every
// implementation with a bit-at-a-time reference, descriptor and stream
// checksums against the system cksum, and the comparison rules.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "scratch.h"
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/display.h"
#include "payload/crc.h"
#include "payload/crc_impl.h"
#include "random_bytes.h"

namespace
{

// Shifts one message bit at a time through the register: the definition,
// independent of every table.
uint32_t crc_bitwise(uint32_t reg, const unsigned char *p, size_t n)
{
    // Bits enter from the most significant of each byte down, the same order as the left shift of
    // the register.
    for (size_t i = 0; i < n; i++)
        for (int bit = 7; bit >= 0; bit--) {
            // The feedback bit is the register's top bit XOR the current message bit; the mask
            // keeps only bit 0 of the shifted byte.
            uint32_t in = ((reg >> 31) ^ (p[i] >> bit)) & 1u;
            // Shifting left drops the top bit; when feedback is set, the polynomial 0x04C11DB7 (P
            // below) is subtracted, which over GF(2) is XOR.
            reg = (reg << 1) ^ (in ? 0x04C11DB7u : 0u);
        }
    return reg;
}

// Complete checksum from the definition: content, length bytes, complement.
uint32_t reference_checksum(const unsigned char *p, size_t n)
{
    // Content starts from a zero register and nothing is inverted first; the only complement is at
    // the end.
    uint32_t reg = crc_buf_bytewise(0, p, n);
    // The length goes in least significant byte first, using only as many bytes as it needs: none
    // for 0, one for 1..255, two for 256. For n = 300 that is 0x2C, then 0x01.
    for (uint64_t len = n; len != 0; len >>= 8)
        reg = crc_byte(reg, static_cast<unsigned int>(len & 0xFF));
    // For "" the register stays 0 and no length byte is added, so the complement is 4294967295,
    // the first known value below.
    return ~reg;
}

// strlen sets the length, so the terminating NUL is not part of the checksum.
uint32_t checksum_of_text(const char *text)
{
    return reference_checksum(reinterpret_cast<const unsigned char *>(text), strlen(text));
}

// --- known values and tables -----------------------------------------------

struct KnownText {
    const char *text;
    uint32_t checksum;
};

// Fixed values anchor the reference itself, which the agreement tests below only compare against.
TEST(Crc, KnownTexts)
{
    const KnownText cases[] = {
        {"", 4294967295u},
        {"abc", 1219131554u},
        {"123456789", 930766865u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checksum_of_text(c.text), c.checksum) << '"' << c.text << '"';
}

// 256 bytes need two length bytes, 0x00 then 0x01.
TEST(Crc, LengthOf256FoldsTwoBytes)
{
    Bytes data(256);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<unsigned char>(i);
    // Only the content goes through crc_buf here; the length bytes and the complement are added by
    // hand, so the folding rule is checked apart from reference_checksum.
    uint32_t content = crc_buf(0, data.data(), data.size());
    // 256 is 0x0100: the low byte 0x00 goes first, then 0x01, then the complement.
    uint32_t expected = ~crc_byte(crc_byte(content, 0x00), 0x01);
    EXPECT_EQ(expected, 1313719201u);  // cksum of the bytes 0..255
    EXPECT_EQ(reference_checksum(data.data(), data.size()), expected);
}

TEST(Crc, TableEntries)
{
    const struct {
        int index;
        uint32_t value;
    } cases[] = {{0, 0u}, {1, 0x04C11DB7u}, {128, crc_xpow_mod(39)}, {255, 0xB1F740B4u}};
    for (const auto &c : cases)
        EXPECT_EQ(crctab[c.index], c.value) << "entry " << c.index;
    // Checks every entry against the definition; ASSERT stops at the first bad entry instead of
    // logging up to 256 failures.
    for (unsigned b = 0; b < 256; b++) {
        unsigned char byte = static_cast<unsigned char>(b);
        ASSERT_EQ(crctab[b], crc_bitwise(0, &byte, 1)) << "entry " << b;
    }
}

// x^(8k+32) mod P is the register after a 0x01 byte and k zero bytes.
TEST(Crc, FoldConstantsMatchTheTable)
{
    // Below degree 32 a power is its own remainder: x^0 is 1 and x^31 is the top bit.
    EXPECT_EQ(crc_xpow_mod(0), 1u);
    EXPECT_EQ(crc_xpow_mod(31), 0x80000000u);
    // Each exponent is 32 plus a multiple of 8, as the message length below requires.
    const unsigned powers[] = {32, 64, 96, 128, 192, 256, 320, 384, 448, 512, 576, 2048, 2112};
    for (unsigned n : powers) {
        // For n = 64 this is five bytes, 0x01 and four zeros. The 0x01 byte gives x^32 mod P, and
        // each zero byte multiplies by x^8.
        Bytes msg((n - 32) / 8 + 1, 0);
        msg[0] = 1;
        EXPECT_EQ(crc_xpow_mod(n), crc_bitwise(0, msg.data(), msg.size())) << "x^" << n;
    }
}

TEST(Crc, ByteUsesLowEightBits)
{
    const struct {
        uint32_t reg;
        unsigned int byte;
    } cases[] = {{0, 0x1AB}, {0xFFFFFFFFu, 0xFF00}, {0x12345678u, 0xFFFFFF80u}};
    for (const auto &c : cases) {
        // The cast keeps the low eight bits, e.g. 0x1AB becomes 0xAB; that is the byte crc_byte is
        // expected to use.
        unsigned char low = static_cast<unsigned char>(c.byte);
        EXPECT_EQ(crc_byte(c.reg, c.byte), crc_bitwise(c.reg, &low, 1)) << std::hex << c.byte;
    }
}

// --- agreement of the implementations -------------------------------------

struct Impl {
    const char *name;
    // Each implementation continues a given register over a buffer with a 64-bit length.
    uint32_t (*fn)(uint32_t, const void *, uint64_t);
    // Zero when the CPU lacks the instructions; the tests below skip such entries.
    int available;
};

std::vector<Impl> implementations(void)
{
    return {
        {"crc_buf", crc_buf, 1},
        {"sliced", crc_buf_sliced, 1},
        {"fold128", crc_buf_fold128, crc_fold128_supported()},
        {"fold512", crc_buf_fold512, crc_fold512_supported()},
    };
}

// Every length to 600, then each base moved by 0, ±1, ±15..17, ±63..65 and ±255..257, so lengths
// near multiples of 16, 64 and 256 around each base are covered.
std::vector<uint64_t> interesting_lengths(void)
{
    std::vector<uint64_t> out;
    for (uint64_t n = 0; n <= 600; n++)
        out.push_back(n);
    const uint64_t bases[] = {1024, 4096, 16384, 64512, 65536, 262144};
    const int deltas[] = {-257, -256, -255, -65, -64, -63, -17, -16, -15, -1, 0,
                          1,    15,   16,   17,  63,  64,  65,  255, 256, 257};
    for (uint64_t b : bases)
        for (int d : deltas)
            out.push_back(b + static_cast<uint64_t>(static_cast<int64_t>(d)));
    // bytewise_prefixes subtracts the previous length, so it needs ascending order; the unique
    // step drops repeats.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The bytewise reference over every length from one start, walked
// incrementally so that long inputs stay cheap.
std::vector<uint32_t> bytewise_prefixes(uint32_t reg, const unsigned char *p,
                                        const std::vector<uint64_t> &lengths)
{
    std::vector<uint32_t> out;
    uint64_t done = 0;
    for (uint64_t n : lengths) {
        // Continues from the previous length, so each byte is fed once in total rather than once
        // per length.
        reg = crc_buf_bytewise(reg, p + done, n - done);
        done = n;
        out.push_back(reg);
    }
    return out;
}

TEST(Crc, BytewiseMatchesBitwise)
{
    Bytes data = random_bytes(300, 7);
    // Nonzero start registers show that an implementation continues the register it is given.
    const uint32_t regs[] = {0, 0xFFFFFFFFu, 0x9E3779B9u};
    for (uint32_t reg : regs)
        for (size_t n = 0; n <= data.size(); n++)
            ASSERT_EQ(crc_buf_bytewise(reg, data.data(), n), crc_bitwise(reg, data.data(), n)) << n;
}

TEST(Crc, AllImplementationsAgree)
{
    const std::vector<uint64_t> lengths = interesting_lengths();
    const size_t offsets[] = {0, 1, 2, 3, 5, 7, 8, 15, 31, 63};
    const uint32_t regs[] = {0, 0xFFFFFFFFu, 0x9E3779B9u};
    // 64 spare bytes let the longest length still fit after the largest offset, 63.
    Bytes data = random_bytes(lengths.back() + 64, 11);
    // Every case is still compared, but at most ten descriptions are kept, so the count reported
    // below is capped at ten.
    std::vector<std::string> bad;
    for (uint32_t reg : regs)
        for (size_t off : offsets) {
            const unsigned char *p = data.data() + off;
            // Expected registers are computed once per register and offset and then shared by
            // every implementation.
            std::vector<uint32_t> want = bytewise_prefixes(reg, p, lengths);
            for (const Impl &impl : implementations()) {
                if (!impl.available)
                    continue;
                for (size_t i = 0; i < lengths.size(); i++)
                    if (impl.fn(reg, p, lengths[i]) != want[i] && bad.size() < 10)
                        bad.push_back(std::string(impl.name) + " length " +
                                      std::to_string(lengths[i]) + " offset " +
                                      std::to_string(off) + " register " + std::to_string(reg));
            }
        }
    EXPECT_TRUE(bad.empty()) << bad.size() << " mismatches, first: " << (bad.empty() ? "" : bad[0]);
}

// Feeding a buffer in two pieces gives the same register as feeding it whole.
TEST(Crc, SplitAnywhereGivesSameRegister)
{
    Bytes data = random_bytes(1100, 13);
    const uint32_t whole = crc_buf_bytewise(0x5A5A5A5Au, data.data(), data.size());
    for (const Impl &impl : implementations()) {
        if (!impl.available)
            continue;
        int mismatches = 0;
        // Splits run from 0 (empty head) to the full size (empty tail).
        for (size_t k = 0; k <= data.size(); k++) {
            uint32_t head = impl.fn(0x5A5A5A5Au, data.data(), k);
            mismatches += impl.fn(head, data.data() + k, data.size() - k) != whole;
        }
        EXPECT_EQ(mismatches, 0) << impl.name;
    }
}

TEST(Crc, ImplementationNameFollowsCpu)
{
    std::string name = crc_implementation();
    // The same preference as the selection: 512-bit folding first, then 128-bit, then the table
    // method.
    const char *expected = crc_fold512_supported()   ? "vpclmulqdq-512"
                           : crc_fold128_supported() ? "pclmulqdq-128"
                                                     : "slice-by-16";
    EXPECT_EQ(name, expected);
}

// --- descriptors and streams ---------------------------------------------

class CrcFiles : public ::testing::Test
{
  protected:
    std::string write_file(const std::string &name, const Bytes &data)
    {
        std::string path = dir_ + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            size_t written = data.empty() ? 0 : fwrite(data.data(), 1, data.size(), f);
            EXPECT_EQ(written, data.size());
            fclose(f);
        }
        return path;
    }

    Scratch scratch_;
    // Members are set up in declaration order, so scratch_ must come before dir_ for its path to
    // be ready.
    std::string dir_ = scratch_.path;
};

// First two fields of `cksum PATH`; false when it cannot be run.
bool system_cksum(const std::string &path, uint32_t *value, uint64_t *length)
{
    // cksum prints the checksum, the byte count and the name; only the first two are read.
    std::string cmd = "/usr/bin/cksum '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    unsigned long v = 0;
    unsigned long long n = 0;
    int fields = fscanf(p, "%lu %llu", &v, &n);
    // pclose gives the command's wait status; together with two parsed fields, 0 means the output
    // can be trusted as cksum's.
    int status = pclose(p);
    *value = static_cast<uint32_t>(v);
    *length = n;
    return fields == 2 && status == 0;
}

TEST_F(CrcFiles, MatchesSystemCksumAroundBlockSizes)
{
    if (access("/usr/bin/cksum", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/cksum";
    // Sizes sit around 256, 16384, 64512, 65536 and 262144, plus zero and a size over 3 MiB, so
    // reads that fill or split buffers are compared.
    const size_t sizes[] = {0,     1,      255,    256,    4095,   16383,
                            16384, 16385,  64511,  64512,  65535,  65536,
                            65537, 262143, 262144, 262145, 524289, 3 * 1048576 + 7};
    for (size_t size : sizes) {
        std::string path =
            write_file("f" + std::to_string(size), random_bytes(size, static_cast<unsigned>(size)));
        uint32_t want = 0, got = 0;
        uint64_t want_len = 0, got_len = 0;
        ASSERT_TRUE(system_cksum(path, &want, &want_len)) << path;
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(crc(fd, &got, &got_len), 0);
        close(fd);
        EXPECT_EQ(got, want) << "size " << size;
        EXPECT_EQ(got_len, want_len) << "size " << size;
    }
}

TEST_F(CrcFiles, StartsAtCurrentPosition)
{
    Bytes data = random_bytes(70000, 3);
    std::string path = write_file("pos", data);
    // 70000 is the end of the file: the rest is empty and its checksum is that of no bytes.
    const off_t starts[] = {1, 1000, 65536, 69999, 70000};
    for (off_t start : starts) {
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, start, SEEK_SET), start);
        uint32_t value = 0;
        uint64_t length = 0;
        EXPECT_EQ(crc(fd, &value, &length), 0);
        close(fd);
        // crc reads from the current position on, so the length it reports is the remainder.
        size_t rest = data.size() - static_cast<size_t>(start);
        EXPECT_EQ(length, rest);
        EXPECT_EQ(value, reference_checksum(data.data() + start, rest)) << "from " << start;
    }
}

// A pipe delivers short reads of odd sizes.
TEST(Crc, PipeWithShortReads)
{
    Bytes data = random_bytes(300000, 5);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A separate writer is needed because the pipe holds only so much; writing everything before
    // reading would block.
    std::thread writer([&] {
        const size_t pieces[] = {1, 7, 4093, 65536, 3, 100000};
        size_t done = 0;
        for (size_t i = 0; done < data.size(); i++) {
            size_t n = std::min(pieces[i % 6], data.size() - done);
            ssize_t w = write(fds[1], data.data() + done, n);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        // Closing the write end gives the reader end of file, which ends crc's read loop.
        close(fds[1]);
    });
    uint32_t value = 0;
    uint64_t length = 0;
    int rc = crc(fds[0], &value, &length);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(value, reference_checksum(data.data(), data.size()));
}

struct Unreadable {
    const char *what;
    int expected_errno;
};

TEST_F(CrcFiles, UnreadableDescriptorLeavesOutputsAlone)
{
    std::string file = write_file("w", Bytes(10, 'x'));
    // A directory opens read-only but reading it fails with EISDIR; write-only and closed
    // descriptors fail with EBADF.
    const Unreadable cases[] = {{"directory", EISDIR}, {"write-only", EBADF}, {"closed", EBADF}};
    for (const auto &c : cases) {
        int fd = -1;
        if (strcmp(c.what, "directory") == 0)
            fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        else if (strcmp(c.what, "write-only") == 0)
            fd = open(file.c_str(), O_WRONLY);
        else {
            fd = open(file.c_str(), O_RDONLY);
            close(fd);
        }
        // Sentinels show that crc writes neither output when it returns 1.
        uint32_t value = 0xDEADBEEFu;
        uint64_t length = 12345;
        errno = 0;
        EXPECT_EQ(crc(fd, &value, &length), 1) << c.what;
        EXPECT_EQ(errno, c.expected_errno) << c.what;
        EXPECT_EQ(value, 0xDEADBEEFu) << c.what;
        EXPECT_EQ(length, 12345u) << c.what;
        if (strcmp(c.what, "closed") != 0)
            close(fd);
    }
}

TEST_F(CrcFiles, StreamChecksumClearsErrno)
{
    const KnownText cases[] = {{"", 4294967295u}, {"abc", 1219131554u}, {"123456789", 930766865u}};
    for (const auto &c : cases) {
        std::string path = write_file("s", Bytes(c.text, c.text + strlen(c.text)));
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Setting errno beforehand shows that cksum clears it on success.
        errno = EIO;
        EXPECT_EQ(cksum(f), c.checksum) << '"' << c.text << '"';
        EXPECT_EQ(errno, 0);
        fclose(f);
    }
}

TEST_F(CrcFiles, StreamFailureIsReported)
{
    FILE *f = fopen(dir_.c_str(), "r");  // opens, but every read fails
    ASSERT_NE(f, nullptr);
    // Cleared so only cksum's message is compared.
    display_buff[0] = '\0';
    EXPECT_EQ(cksum(f), 0u);
    fclose(f);
    std::string expected = std::string("CRC failed: ") + strerror(EISDIR) + "\n";
    EXPECT_EQ(std::string(display_buff), expected);
    // Resets the display's shared state for tests that follow.
    display_reset_for_tests();
}

// --- comparison rules -------------------------------------------------------

TEST(Crc, ChecksumsMatch)
{
    const struct {
        uint32_t a, b;
        int expected;
    } cases[] = {{0, 7, 1}, {7, 0, 1}, {7, 7, 1},
                 {7, 8, 0}, {0, 0, 1}, {0xFFFFFFFFu, 0xFFFFFFFEu, 0}};
    // Zero on either side counts as unknown and matches; otherwise the values must be equal.
    for (const auto &c : cases)
        EXPECT_EQ(checksums_match(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Crc, AnyChecksumsMatch)
{
    const uint32_t plain[] = {1, 2, 3};
    const uint32_t with_zero[] = {1, 0, 3};
    const struct {
        uint32_t value;
        const uint32_t *list;
        uint32_t count;
        int expected;
    } cases[] = {
        {5, nullptr, 0, 1},                                        // nothing listed: anything goes
        {5, plain, 0, 1},     {5, plain, 3, 0}, {1, plain, 3, 1},  // first entry
        {3, plain, 3, 1},                                          // last entry
        {3, plain, 2, 0},                                          // count limits the list
        {5, with_zero, 3, 1},  // an unknown entry matches anything
        {0, plain, 3, 1},      // an unknown value matches any list
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const auto &c = cases[i];
        EXPECT_EQ(any_checksums_match(c.value, c.list, c.count), c.expected) << "case " << i;
    }
}

}  // namespace
