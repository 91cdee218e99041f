// Reading a built installer without running it: its named sections, and the
// data its pointers lead to through the load segments.  Only what hfxgen
// itself builds is accepted: a 64-bit little-endian x86-64 executable.
#ifndef HFXGEN_ELF_IMAGE_H
#define HFXGEN_ELF_IMAGE_H

#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hfxgen
{

// An executable's headers as its file holds them.
struct ElfHeaders {
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> segments;  // every program header
    std::vector<Elf64_Shdr> sections;
    std::vector<std::string> names;  // of the sections, in their order
};

// Reads and checks the headers of a 64-bit x86-64 static executable of
// `size` bytes through `read_at(offset, length)`, which throws for bytes
// past the end.  What is wrong is thrown as Error(`not_what` + why).
ElfHeaders
read_elf_headers(uint64_t size,
                 const std::function<std::vector<unsigned char>(uint64_t, uint64_t)> &read_at,
                 const std::string &not_what);

struct Section {
    uint64_t offset = 0;  // in the file
    uint64_t address = 0;
    uint64_t size = 0;
};

class ElfImage
{
  public:
    // Opens and checks `path`; throws Error when it is not an installer image.
    explicit ElfImage(const std::filesystem::path &path);
    ~ElfImage();
    ElfImage(const ElfImage &) = delete;
    ElfImage &operator=(const ElfImage &) = delete;

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    const std::filesystem::path &path() const { return path_; }

    // The section `name`; throws Error when the image has none.
    Section section(const std::string &name) const;

    // `length` bytes at file offset `offset`; throws Error past the end.
    std::vector<unsigned char> read_at(uint64_t offset, uint64_t length) const;

    // `length` bytes at `address` in the loaded image; throws Error when
    // they are not all in the file.
    std::vector<unsigned char> read_address(uint64_t address, uint64_t length) const;

    // True when `length` bytes at `address` all lie in the file, without
    // reading them.
    bool contains(uint64_t address, uint64_t length) const;

    // The terminated string at `address`, at most `limit` bytes long.
    std::string read_string(uint64_t address, uint64_t limit = 1 << 20) const;

    // An integer stored little-endian at `address`.
    uint64_t read_u64(uint64_t address) const;
    uint32_t read_u32(uint64_t address) const;

  private:
    // A load segment; one no larger than kCachedSegment is read whole at its
    // first use and served from memory after that, so that a table whose
    // pointers all lead to the same few bytes costs no more than its size.
    struct Segment {
        uint64_t offset, address, file_size;
        mutable std::vector<unsigned char> bytes;
        mutable bool cached = false;
    };
    static constexpr uint64_t kCachedSegment = uint64_t{64} << 20;
    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<Segment> segments_;
    std::vector<std::pair<std::string, Section>> sections_;

    void read_headers();
    const Segment *segment_holding(uint64_t address, uint64_t length) const;
    // The segment's bytes in memory, or null when it is too large to keep.
    const std::vector<unsigned char> *cached_bytes(const Segment &segment) const;
    [[noreturn]] void damaged(const std::string &why) const;
};

// Little-endian integers from bytes.
uint64_t load_u64(const unsigned char *bytes);
uint32_t load_u32(const unsigned char *bytes);

}  // namespace hfxgen

#endif
