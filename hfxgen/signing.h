// Ed25519 signing of installer images: key pairs, signing an image in place,
// and checking a signature on a workstation.  The image digest and the
// slot's layout are the installer's own (payload/image_digest.h,
// payload/image.h), so both sides agree by construction.
#ifndef HFXGEN_SIGNING_H
#define HFXGEN_SIGNING_H

#include <filesystem>
#include <string>
#include <vector>

#include "elf_image.h"

namespace hfxgen
{

// Writes NAME.key (mode 0600) and NAME.pub; never replaces an existing key.
// Returns the public key's text.
std::string generate_key_pair(const std::string &name);

// Throws unless `key` is a secret key file fit for signing (checked before a
// long build, so that a wrong key fails at once).
void check_secret_key(const std::filesystem::path &key);

// Signs the built installer at `image` in place with the secret key file
// `key`.  The key file must be readable by its owner only.
void sign_image(const std::filesystem::path &image, const std::filesystem::path &key);

struct VerifyResult {
    bool good = false;
    std::string message;  // one line: what was found
};

// Checks `image`'s signature against the public key files `keys`.
VerifyResult verify_image(const std::filesystem::path &image,
                          const std::vector<std::filesystem::path> &keys);

// The signature facts of an image, for inspect.
struct SignatureFacts {
    bool is_signed = false;
    std::string key;      // the signer's public key text
    std::string verdict;  // "intact", "appended", "truncated", "misplaced", "altered"
};
SignatureFacts signature_facts(const ElfImage &image);

}  // namespace hfxgen

#endif
