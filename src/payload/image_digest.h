// The digest that an image's signature signs: BLAKE2b-256 over each 8 MiB
// leaf of the image file, then BLAKE2b-512 over a fixed label, the image
// size and the leaves' digests in order.  The leaves can be hashed side by
// side; the installer and hfxgen compute the same value.  The slot's
// signature field is read as zeros wherever it lies.
#ifndef HFX_PAYLOAD_IMAGE_DIGEST_H
#define HFX_PAYLOAD_IMAGE_DIGEST_H

#include <cstdint>

enum { HFX_LEAF_DIGEST_BYTES = 32, HFX_IMAGE_DIGEST_BYTES = 64 };

constexpr uint64_t k_digest_leaf_size = uint64_t{8} << 20;

// Leaves of an image of `size` bytes (at least one, even when empty).
uint64_t digest_leaf_count(uint64_t size);

// Hashes leaf `leaf` of the first `size` bytes of `fd` (read with pread, so
// leaves may be hashed from one descriptor at once), the signature field at
// `signature_offset` read as zeros.  1 on success; 0 when a read fails (errno
// set) or the file ends early (errno EIO).
int digest_leaf(int fd, uint64_t size, uint64_t signature_offset, uint64_t leaf,
                unsigned char out[HFX_LEAF_DIGEST_BYTES]);

// The image digest from the leaves' digests, `count` of them in order.
void digest_root(uint64_t size, const unsigned char *leaves, uint64_t count,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES]);

// Both steps on up to `workers` threads.  1 on success, 0 as digest_leaf().
int image_digest(int fd, uint64_t size, uint64_t signature_offset, unsigned workers,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES]);

#endif
