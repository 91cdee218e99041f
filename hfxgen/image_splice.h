// Turning the linked stub into an installer image: the stub's data region
// (see image_data.h) is replaced by the patch's own, grown to its size, and
// everything after it in the file (the sections that are not loaded and the
// section headers) moves behind the payload.  The program's code and data
// stay byte for byte as the linker wrote them.
#ifndef HFXGEN_IMAGE_SPLICE_H
#define HFXGEN_IMAGE_SPLICE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image_data.h"

namespace hfxgen
{

// Bytes of the stub that the image holds elsewhere.
struct MovedBytes {
    uint64_t from, to, size;
};

class SplicedImage
{
  public:
    // Reads and checks the stub; the sizes of `planned` fix where everything
    // goes (its values may still change).  Throws Error when the stub is not
    // laid out as image_linker_script() asks.
    SplicedImage(const std::filesystem::path &stub, const ImageData &planned);

    // Where the payload begins in the image file (kPayloadAddress in memory).
    uint64_t payload_offset() const { return payload_offset_; }

    // The size of the image file.
    uint64_t size() const { return size_; }

    // Writes everything but the payload into `fd` (a new file of the image's
    // name `path`) at its place; the payload goes in at payload_offset().
    void write(int fd, const std::filesystem::path &path, const ImageData &data) const;

  private:
    std::string stub_;  // the whole stub, for the moved sections
    std::string head_;  // the stub up to its data region, headers already patched
    std::vector<MovedBytes> moved_;
    std::string headers_;  // the section headers, patched
    uint64_t headers_offset_ = 0;
    std::vector<uint64_t> sizes_;    // of the region's sections, in image_sections() order
    std::vector<uint64_t> offsets_;  // where they go in the image
    uint64_t payload_offset_ = 0;
    uint64_t size_ = 0;
};

}  // namespace hfxgen

#endif
