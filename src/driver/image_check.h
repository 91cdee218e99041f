// The installer's check of its own image file when it is signed: the file's
// size and slot before anything of the payload is touched, the digest's
// leaf pairs as tasks that start-up runs beside its payload check, and the
// signature at the end.  trust.cc reads the digest again for the trusted
// keys.
#ifndef HFX_DRIVER_IMAGE_CHECK_H
#define HFX_DRIVER_IMAGE_CHECK_H

#include <cstdint>

#include "payload/image.h"
#include "payload/image_digest.h"

struct own_image {
    signature_slot slot{};
    int fd = -1;                                        // the image file while hashing
    uint64_t tasks = 0;                                 // digest tasks to run
    unsigned char digest[HFX_IMAGE_DIGEST_BYTES] = {};  // once finished
};

// The running image.  An unsigned one needs no more; a signed one is
// opened, compared with its slot and mapped, and the process ends with
// status 1 after a message when it was appended to, truncated or cannot be
// read.
own_image &open_own_image(void);

// The running image as start-up found it (its digest, when signed).
const own_image &running_image(void);

// Hashes the image's leaf pair `task` (below own_image.tasks).
void hash_own_leaves(uint64_t task);

// Combines the leaves and checks the signature against the slot's own key;
// ends the process with status 1 after a message when it does not verify.
void finish_own_image(own_image &image);

#endif
