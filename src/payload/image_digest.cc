#include "payload/image_digest.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <unistd.h>
#include <vector>

#include "common/parallel.h"
#include "payload/image.h"

namespace
{

constexpr size_t k_read_size = size_t{1} << 20;
constexpr char k_label[] = "hfxinstaller image digest 1";

// Zeros the part of buf (holding the image from `at`) that the signature
// field covers.
void blank_signature(unsigned char *buf, uint64_t at, uint64_t length, uint64_t signature_offset)
{
    uint64_t from = signature_offset;
    uint64_t to = signature_offset + k_signature_field_size;
    if (to <= at || from >= at + length)
        return;
    uint64_t start = from > at ? from - at : 0;
    uint64_t end = to < at + length ? to - at : length;
    memset(buf + start, 0, end - start);
}

int read_fully(int fd, unsigned char *buf, size_t length, uint64_t at)
{
    for (size_t done = 0; done < length;) {
        ssize_t got = pread(fd, buf + done, length - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0) {
            errno = EIO;
            return 0;
        }
        done += static_cast<size_t>(got);
    }
    return 1;
}

}  // namespace

uint64_t digest_leaf_count(uint64_t size)
{
    return size == 0 ? 1 : (size + k_digest_leaf_size - 1) / k_digest_leaf_size;
}

int digest_leaf(int fd, uint64_t size, uint64_t signature_offset, uint64_t leaf,
                unsigned char out[HFX_LEAF_DIGEST_BYTES])
{
    thread_local std::vector<unsigned char> buf(k_read_size);
    if (sodium_init() < 0)
        return 0;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, HFX_LEAF_DIGEST_BYTES);
    uint64_t start = leaf * k_digest_leaf_size;
    uint64_t end = start + k_digest_leaf_size < size ? start + k_digest_leaf_size : size;
    for (uint64_t at = start; at < end;) {
        size_t length = end - at < k_read_size ? end - at : k_read_size;
        if (!read_fully(fd, buf.data(), length, at))
            return 0;
        blank_signature(buf.data(), at, length, signature_offset);
        crypto_generichash_update(&state, buf.data(), length);
        at += length;
    }
    crypto_generichash_final(&state, out, HFX_LEAF_DIGEST_BYTES);
    return 1;
}

void digest_root(uint64_t size, const unsigned char *leaves, uint64_t count,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES])
{
    // Only the leaves need the library set up (digest_leaf() does it).
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, HFX_IMAGE_DIGEST_BYTES);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(k_label),
                              sizeof k_label);
    unsigned char size_bytes[8];
    for (int i = 0; i < 8; i++)
        size_bytes[i] = static_cast<unsigned char>(size >> (8 * i));
    crypto_generichash_update(&state, size_bytes, sizeof size_bytes);
    crypto_generichash_update(&state, leaves, count * HFX_LEAF_DIGEST_BYTES);
    crypto_generichash_final(&state, out, HFX_IMAGE_DIGEST_BYTES);
}

int image_digest(int fd, uint64_t size, uint64_t signature_offset, unsigned workers,
                 unsigned char out[HFX_IMAGE_DIGEST_BYTES])
{
    uint64_t count = digest_leaf_count(size);
    std::vector<unsigned char> leaves(count * HFX_LEAF_DIGEST_BYTES);
    std::atomic<int> failed_errno{0};
    run_parallel(count, workers, [&](uint64_t leaf) {
        if (!digest_leaf(fd, size, signature_offset, leaf, &leaves[leaf * HFX_LEAF_DIGEST_BYTES]))
            failed_errno = errno ? errno : EIO;
    });
    if (failed_errno) {
        errno = failed_errno;
        return 0;
    }
    digest_root(size, leaves.data(), count, out);
    return 1;
}
