// Checking a signed image against its signature slot, shared by the
// installer (its own image at start-up) and `hfxgen verify`.  The digest is
// computed apart (image_digest.h), so that the installer can hash side by
// side with its payload check.
#ifndef HFX_PAYLOAD_IMAGE_VERIFY_H
#define HFX_PAYLOAD_IMAGE_VERIFY_H

#include <cstdint>

#include "payload/image.h"
#include "payload/image_digest.h"
#include "payload/key_text.h"

enum image_verdict {
    IMAGE_UNSIGNED,    // the slot is empty: nothing to check
    IMAGE_INTACT,      // the file is as the slot describes it; hash it next
    IMAGE_APPENDED,    // the file is longer than the signed image
    IMAGE_TRUNCATED,   // the file is shorter than the signed image
    IMAGE_MISPLACED,   // the slot is not where it says it is, or is damaged
    IMAGE_UNREADABLE,  // the file could not be read (errno set)
};

// Compares the open image file `fd` with `slot` (read from the same image):
// its size and the slot's own place in it.
image_verdict check_image_frame(int fd, const signature_slot &slot);

// True when `signature` is `key`'s signature of `digest`.
bool signature_verifies(const unsigned char digest[HFX_IMAGE_DIGEST_BYTES],
                        const unsigned char signature[HFX_SIGNATURE_BYTES],
                        const unsigned char key[HFX_PUBLIC_KEY_BYTES]);

#endif
