/*
 * Checks that an open image file matches its signature slot and verifies an Ed25519 detached
 * signature over an already computed digest. A caller runs check_image_frame first and computes
 * the digest only on IMAGE_INTACT.
 */
#include "payload/image_verify.h"

#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

image_verdict check_image_frame(int fd, const signature_slot &slot)
{
    if (!slot.is_signed)
        return IMAGE_UNSIGNED;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return IMAGE_UNREADABLE;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > slot.image_size)
        return IMAGE_APPENDED;
    if (size < slot.image_size)
        return IMAGE_TRUNCATED;
    // The subtraction form cannot overflow the way slot_offset + sizeof could, and it requires the
    // whole slot to lie inside the file.
    if (slot.layout != HFX_SIGNATURE_LAYOUT || slot.slot_offset > size ||
        size - slot.slot_offset < sizeof(signature_slot))
        return IMAGE_MISPLACED;
    signature_slot in_file;
    ssize_t got = pread(fd, &in_file, sizeof in_file, static_cast<off_t>(slot.slot_offset));
    if (got < 0)
        return IMAGE_UNREADABLE;
    // A short read, or any byte differing from the given slot, means the slot is not where it
    // claims to be.
    if (static_cast<size_t>(got) != sizeof in_file || memcmp(&in_file, &slot, sizeof slot) != 0)
        return IMAGE_MISPLACED;
    return IMAGE_INTACT;
}

bool signature_verifies(const unsigned char digest[HFX_IMAGE_DIGEST_BYTES],
                        const unsigned char signature[HFX_SIGNATURE_BYTES],
                        const unsigned char key[HFX_PUBLIC_KEY_BYTES])
{
    if (sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(signature, digest, HFX_IMAGE_DIGEST_BYTES, key) == 0;
}
