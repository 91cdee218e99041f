// The text forms of signing keys, one line each, shared by hfxgen (which
// writes them) and the installer (which reads the trusted public keys):
//   public key:  "hfx-ed25519 <base64 of 32 bytes>[ <comment>]"
//   secret key:  "hfx-ed25519-secret <base64 of 64 bytes>"
#ifndef HFX_PAYLOAD_KEY_TEXT_H
#define HFX_PAYLOAD_KEY_TEXT_H

#include <string>
#include <string_view>

enum { HFX_PUBLIC_KEY_BYTES = 32, HFX_SECRET_KEY_BYTES = 64, HFX_SIGNATURE_BYTES = 64 };

// "hfx-ed25519 <base64>", without comment or newline.
std::string public_key_text(const unsigned char key[HFX_PUBLIC_KEY_BYTES]);

// "hfx-ed25519-secret <base64>", without newline.
std::string secret_key_text(const unsigned char key[HFX_SECRET_KEY_BYTES]);

// True when `text` is one line, its newline at the end or missing: a key
// file holds one key and nothing after it.
bool key_text_is_one_line(std::string_view text);

// Reads `text`, which must be one line; anything after the key, past a
// space, is a comment.  true when it holds a key of the right kind and
// length.
bool parse_public_key(std::string_view text, unsigned char key[HFX_PUBLIC_KEY_BYTES]);
bool parse_secret_key(std::string_view text, unsigned char key[HFX_SECRET_KEY_BYTES]);

#endif
