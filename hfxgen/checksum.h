// The POSIX cksum checksum of payload files, as the installer verifies them.
//
// hfxgen keeps its own small implementation: the core's crc.cc also holds the
// installer's stream checksum, which reports through the console log and so
// cannot be linked into a host tool on its own.
#ifndef HFXGEN_CHECKSUM_H
#define HFXGEN_CHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace hfxgen
{

struct Checksum {
    uint32_t value = 0;
    uint64_t length = 0;
};

// A checksum taken piece by piece.
class ChecksumFeed
{
  public:
    void add(const void *data, size_t length);
    Checksum result() const;

  private:
    uint32_t reg_ = 0;
    uint64_t length_ = 0;
};

// Checksum of everything left to read from `fd`.  Returns false with errno
// set when a read fails.
bool checksum_fd(int fd, Checksum &out);

// The same, handing each piece read to `piece` as well; a piece it refuses
// (returns false) ends the read with false, errno as `piece` left it.
bool checksum_fd(int fd, Checksum &out,
                 const std::function<bool(const unsigned char *, size_t)> &piece);

// Checksum of a byte string (for tests and small inputs).
Checksum checksum_bytes(std::string_view bytes);

}  // namespace hfxgen

#endif
