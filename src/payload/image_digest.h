// The digest that an image's signature signs: SHA-256 over each 8 MiB leaf
// of the image file, then BLAKE2b-512 over a fixed label, the image size and
// the leaves' digests in order.  Leaves are hashed in pairs, side by side
// on the machine's processors and two at once on each (sha256.h); the
// installer and hfxgen compute the same value.  The slot's signature field
// is read as zeros wherever it lies.
#ifndef HFX_PAYLOAD_IMAGE_DIGEST_H
#define HFX_PAYLOAD_IMAGE_DIGEST_H

#include <cstdint>

enum { HFX_LEAF_DIGEST_BYTES = 32, HFX_IMAGE_DIGEST_BYTES = 64 };

constexpr uint64_t k_digest_leaf_size = uint64_t{8} << 20;

// An image file mapped read-only: no copy of the page cache is made.
struct image_bytes {
    const unsigned char *data = nullptr;  // the first `size` bytes of the file
    uint64_t size = 0;
    uint64_t signature_offset = 0;  // where the signature field lies
};

// Maps the first `size` bytes of `fd`, which must hold at least that many
// and be neither shortened nor changed while mapped (a running executable
// cannot be opened for writing).  1 on success; 0 with errno set.
int map_image(int fd, uint64_t size, uint64_t signature_offset, image_bytes *out);
void unmap_image(image_bytes *image);

// Leaves of an image of `size` bytes (at least one, even when empty).
uint64_t digest_leaf_count(uint64_t size);

// Leaf pairs: what digest_leaf_pair() takes, one task at a time.
uint64_t digest_task_count(uint64_t size);

// Hashes leaves 2*task and 2*task+1 (where the image has it) into their
// places in `leaves`, HFX_LEAF_DIGEST_BYTES each in leaf order, then lets
// their pages go.  Tasks may run on several threads at once.
void digest_leaf_pair(const image_bytes &image, uint64_t task, unsigned char *leaves);

// The image digest from the leaves' digests, `count` of them in order.
void digest_root(uint64_t size, const unsigned char *leaves, uint64_t count,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES]);

// Maps, hashes on up to `workers` threads and combines.  1 on success; 0
// when the file cannot be mapped (errno set).
int image_digest(int fd, uint64_t size, uint64_t signature_offset, unsigned workers,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES]);

#endif
