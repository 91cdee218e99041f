/*
 * Computes the image digest by mapping the file read-only, hashing each 8 MiB leaf with SHA-256
 * into a shared array of leaf digests, and folding the label, the size and those digests into one
 * BLAKE2b value. image_digest sets the order: map_image, then run_parallel over digest_task_count
 * tasks that each call digest_leaf_pair, then unmap_image, then digest_root. Each task writes only
 * its own two slots of the leaves buffer, so the buffer needs no locking. An empty image maps
 * nothing and is hashed as one empty leaf.
 */
#include "payload/image_digest.h"

#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

#include "common/parallel.h"
#include "payload/image.h"
#include "payload/sha256.h"

namespace
{

constexpr char k_label[] = "hfxinstaller image digest 2";
// A valid pointer for an unmapped empty image, so that hashing zero bytes never adds an offset to
// a null base.
const unsigned char k_no_bytes[1] = {0};

struct leaf_span {
    uint64_t start, length;
};

// Leaf n covers bytes from n*8 MiB up to the lesser of (n+1)*8 MiB and size. For example, in a 20
// MiB image leaf 2 starts at 16 MiB and is 4 MiB long. For an empty image leaf 0 is {0, 0}.
leaf_span span_of(const image_bytes &image, uint64_t leaf)
{
    uint64_t start = leaf * k_digest_leaf_size;
    uint64_t end =
        start + k_digest_leaf_size < image.size ? start + k_digest_leaf_size : image.size;
    return {start, end - start};
}

bool holds_signature(const image_bytes &image, leaf_span span)
{
    // Half-open overlap test: the field meets the leaf when it starts before the leaf ends and
    // ends after the leaf starts.
    uint64_t from = image.signature_offset, to = from + k_signature_field_size;
    return from < span.start + span.length && to > span.start;
}

const unsigned char *bytes_at(const image_bytes &image, uint64_t offset)
{
    return image.data ? image.data + offset : k_no_bytes;
}

// The one leaf that holds (part of) the signature field is hashed from a
// copy with the field's bytes zeroed.
void hash_leaf(const image_bytes &image, leaf_span span, unsigned char *out)
{
    if (!holds_signature(image, span)) {
        sha256(bytes_at(image, span.start), span.length, out);
        return;
    }
    std::vector<unsigned char> copy(bytes_at(image, span.start),
                                    bytes_at(image, span.start) + span.length);
    // Clips the field to this leaf. from is 0 when the field began in an earlier leaf, and to may
    // run past the leaf's end, so the length is capped at span.length. For example, a field that
    // starts 16 bytes before the leaf ends zeroes only those 16 bytes here, and the rest of it is
    // zeroed in the next leaf.
    uint64_t from = image.signature_offset > span.start ? image.signature_offset - span.start : 0;
    uint64_t to = image.signature_offset + k_signature_field_size - span.start;
    memset(copy.data() + from, 0, (to < span.length ? to : span.length) - from);
    sha256(copy.data(), copy.size(), out);
}

// Hashed pages stay in the page cache; only this mapping lets them go, so
// that the process's memory does not grow with the image.
void release_pages(const image_bytes &image, leaf_span span)
{
    // An unmapped image or an empty span has nothing to release.
    if (image.data && span.length > 0)
        madvise(const_cast<unsigned char *>(image.data + span.start), span.length, MADV_DONTNEED);
}

}  // namespace

int map_image(int fd, uint64_t size, uint64_t signature_offset, image_bytes *out)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    // Mapping past the end of the file would fault when touched, so a file shorter than size is
    // refused with EIO.
    if (static_cast<uint64_t>(st.st_size) < size) {
        errno = EIO;
        return 0;
    }
    out->size = size;
    out->signature_offset = signature_offset;
    out->data = nullptr;
    // mmap rejects a zero length, so an empty image keeps data null and bytes_at supplies
    // k_no_bytes.
    if (size == 0)
        return 1;
    void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return 0;
    out->data = static_cast<const unsigned char *>(mapped);
    return 1;
}

void unmap_image(image_bytes *image)
{
    if (image->data)
        munmap(const_cast<unsigned char *>(image->data), image->size);
    image->data = nullptr;
}

uint64_t digest_leaf_count(uint64_t size)
{
    // Ceiling division with at least one leaf: 20 MiB gives 3 leaves, exactly 16 MiB gives 2, and
    // 0 gives 1.
    return size == 0 ? 1 : (size + k_digest_leaf_size - 1) / k_digest_leaf_size;
}

uint64_t digest_task_count(uint64_t size)
{
    // One task per pair, rounded up: 3 leaves give 2 tasks, and the second task hashes leaf 2
    // alone.
    return (digest_leaf_count(size) + 1) / 2;
}

void digest_leaf_pair(const image_bytes &image, uint64_t task, unsigned char *leaves)
{
    uint64_t first = 2 * task, second = first + 1;
    leaf_span a = span_of(image, first);
    unsigned char *a_out = leaves + first * HFX_LEAF_DIGEST_BYTES;
    if (second >= digest_leaf_count(image.size)) {
        hash_leaf(image, a, a_out);
        release_pages(image, a);
        return;
    }
    leaf_span b = span_of(image, second);
    unsigned char *b_out = leaves + second * HFX_LEAF_DIGEST_BYTES;
    // The two-lane hash needs equal lengths and unaltered bytes. A shorter final leaf, or any leaf
    // that holds part of the signature field, is hashed on its own through hash_leaf.
    if (a.length == b.length && !holds_signature(image, a) && !holds_signature(image, b)) {
        sha256_two(bytes_at(image, a.start), bytes_at(image, b.start), a.length, a_out, b_out);
    } else {
        hash_leaf(image, a, a_out);
        hash_leaf(image, b, b_out);
    }
    release_pages(image, a);
    release_pages(image, b);
}

void digest_root(uint64_t size, const unsigned char *leaves, uint64_t count,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES])
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, HFX_IMAGE_DIGEST_BYTES);
    // sizeof includes the terminating NUL, so a zero byte is hashed after the label text; changing
    // this changes every digest.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(k_label),
                              sizeof k_label);
    unsigned char size_bytes[8];
    // Little-endian size bytes, so the digest does not depend on the host's byte order.
    for (int i = 0; i < 8; i++)
        size_bytes[i] = static_cast<unsigned char>(size >> (8 * i));
    crypto_generichash_update(&state, size_bytes, sizeof size_bytes);
    crypto_generichash_update(&state, leaves, count * HFX_LEAF_DIGEST_BYTES);
    crypto_generichash_final(&state, out, HFX_IMAGE_DIGEST_BYTES);
}

int image_digest(int fd, uint64_t size, uint64_t signature_offset, unsigned workers,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES])
{
    image_bytes image;
    if (!map_image(fd, size, signature_offset, &image))
        return 0;
    uint64_t count = digest_leaf_count(size);
    std::vector<unsigned char> leaves(count * HFX_LEAF_DIGEST_BYTES);
    run_parallel(digest_task_count(size), workers,
                 [&](uint64_t task) { digest_leaf_pair(image, task, leaves.data()); });
    // Safe to unmap before combining, since the leaf digests now live in `leaves` and not in the
    // mapping.
    unmap_image(&image);
    digest_root(size, leaves.data(), count, out);
    return 1;
}
