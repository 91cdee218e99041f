/*
 * Converts signing keys to and from one-line text of the form "kind base64", using libsodium's
 * padded standard base64. The public and secret forms share key_text and parse_key and differ only
 * in kind and length.
 */
#include "payload/key_text.h"

#include <sodium.h>

namespace
{

constexpr std::string_view k_public_kind = "hfx-ed25519";
constexpr std::string_view k_secret_kind = "hfx-ed25519-secret";
constexpr int k_variant = sodium_base64_VARIANT_ORIGINAL;

std::string key_text(std::string_view kind, const unsigned char *key, size_t length)
{
    // ENCODED_LEN counts the NUL that sodium_bin2base64 writes, so the string is cut at that first
    // NUL.
    std::string encoded(sodium_base64_ENCODED_LEN(length, k_variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), key, length, k_variant);
    encoded.resize(encoded.find('\0'));
    return std::string(kind) + " " + encoded;
}

bool parse_key(std::string_view text, std::string_view kind, unsigned char *key, size_t length)
{
    if (!key_text_is_one_line(text))
        return false;
    std::string_view line = text.substr(0, text.find('\n'));
    // The kind must be followed by a space. This also stops "hfx-ed25519" from matching the start
    // of "hfx-ed25519-secret", whose next character is '-'.
    if (line.size() <= kind.size() || line.substr(0, kind.size()) != kind ||
        line[kind.size()] != ' ')
        return false;
    std::string_view rest = line.substr(kind.size() + 1);
    // Only the text up to the next space is base64; anything after it is the comment.
    std::string encoded(rest.substr(0, rest.find(' ')));
    size_t decoded = 0;
    const char *end = nullptr;
    // Accepted only when decoding succeeds, yields exactly `length` bytes, and ends at the end of
    // the base64 text, so trailing characters are refused.
    bool whole = sodium_base642bin(key, length, encoded.data(), encoded.size(), nullptr, &decoded,
                                   &end, k_variant) == 0 &&
                 decoded == length && end == encoded.data() + encoded.size();
    // A secret key's text leaves no copy behind.
    sodium_memzero(encoded.data(), encoded.size());
    return whole;
}

}  // namespace

bool key_text_is_one_line(std::string_view text)
{
    size_t end = text.find('\n');
    // Text with no newline, or with one newline as its last character, counts as one line; empty
    // text passes.
    return end == std::string_view::npos || end + 1 == text.size();
}

std::string public_key_text(const unsigned char key[HFX_PUBLIC_KEY_BYTES])
{
    return key_text(k_public_kind, key, HFX_PUBLIC_KEY_BYTES);
}

std::string secret_key_text(const unsigned char key[HFX_SECRET_KEY_BYTES])
{
    return key_text(k_secret_kind, key, HFX_SECRET_KEY_BYTES);
}

bool parse_public_key(std::string_view text, unsigned char key[HFX_PUBLIC_KEY_BYTES])
{
    return parse_key(text, k_public_kind, key, HFX_PUBLIC_KEY_BYTES);
}

bool parse_secret_key(std::string_view text, unsigned char key[HFX_SECRET_KEY_BYTES])
{
    return parse_key(text, k_secret_kind, key, HFX_SECRET_KEY_BYTES);
}
