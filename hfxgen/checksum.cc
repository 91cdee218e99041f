// POSIX cksum: CRC-32, generator 0x04C11DB7, most significant bit first,
// register starting at 0, the length folded in low byte first, complemented.
// Slicing by 8 keeps a 256 MiB payload well under a second.
#include "checksum.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "common/fd_io.h"

namespace hfxgen
{

namespace
{

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// tables[k][b]: the register after byte b followed by k zero bytes.
constexpr Tables make_tables()
{
    Tables t{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t r = b << 24;
        for (int bit = 0; bit < 8; bit++)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t[0][b] = r;
    }
    for (size_t k = 1; k < 8; k++)
        for (size_t b = 0; b < 256; b++)
            t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables kTables = make_tables();

uint32_t feed_byte(uint32_t reg, unsigned char byte)
{
    return (reg << 8) ^ kTables[0][(reg >> 24) ^ byte];
}

uint32_t feed(uint32_t reg, const unsigned char *p, size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t hi =
            reg ^ (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        reg = kTables[7][hi >> 24] ^ kTables[6][(hi >> 16) & 0xFF] ^ kTables[5][(hi >> 8) & 0xFF] ^
              kTables[4][hi & 0xFF] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
              kTables[0][p[7]];
    }
    for (; n > 0; p++, n--)
        reg = feed_byte(reg, *p);
    return reg;
}

uint32_t finish(uint32_t reg, uint64_t length)
{
    for (; length != 0; length >>= 8)
        reg = feed_byte(reg, static_cast<unsigned char>(length & 0xFF));
    return ~reg;
}

}  // namespace

void ChecksumFeed::add(const void *data, size_t length)
{
    reg_ = feed(reg_, static_cast<const unsigned char *>(data), length);
    length_ += length;
}

Checksum ChecksumFeed::result() const
{
    return {finish(reg_, length_), length_};
}

bool checksum_fd(int fd, Checksum &out)
{
    return checksum_fd(fd, out, [](const unsigned char *, size_t) { return true; });
}

bool checksum_fd(int fd, Checksum &out,
                 const std::function<bool(const unsigned char *, size_t)> &piece)
{
    // One buffer per thread, never cleared: with thousands of small files,
    // zeroing a fresh megabyte for each cost more than reading them.
    thread_local std::vector<unsigned char> buffer(1 << 20);
    ChecksumFeed sum;
    for (;;) {
        ssize_t n = read_full(fd, buffer.data(), buffer.size());
        if (n < 0 || !piece(buffer.data(), static_cast<size_t>(n)))
            return false;
        sum.add(buffer.data(), static_cast<size_t>(n));
        if (static_cast<size_t>(n) < buffer.size())
            break;
    }
    out = sum.result();
    return true;
}

Checksum checksum_bytes(std::string_view bytes)
{
    ChecksumFeed sum;
    sum.add(bytes.data(), bytes.size());
    return sum.result();
}

}  // namespace hfxgen
