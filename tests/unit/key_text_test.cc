// Key texts: what keygen writes reads back, and nothing else passes for a key.
#include <gtest/gtest.h>

#include <cstring>

#include "payload/key_text.h"

namespace
{

TEST(KeyText, WrittenKeysReadBackWithOrWithoutComment)
{
    unsigned char key[HFX_PUBLIC_KEY_BYTES];
    for (size_t i = 0; i < sizeof key; i++)
        key[i] = static_cast<unsigned char>(i * 7 + 1);
    std::string text = public_key_text(key);
    EXPECT_EQ(text.substr(0, 12), "hfx-ed25519 ");
    for (const std::string &form : {text, text + "\n", text + " vendor\n"}) {
        unsigned char read[HFX_PUBLIC_KEY_BYTES] = {};
        EXPECT_TRUE(parse_public_key(form, read)) << form;
        EXPECT_EQ(memcmp(read, key, sizeof key), 0) << form;
    }
    unsigned char secret[HFX_SECRET_KEY_BYTES];
    memset(secret, 0xA5, sizeof secret);
    unsigned char read_secret[HFX_SECRET_KEY_BYTES] = {};
    EXPECT_TRUE(parse_secret_key(secret_key_text(secret) + "\n", read_secret));
    EXPECT_EQ(memcmp(read_secret, secret, sizeof secret), 0);
}

TEST(KeyText, AnythingElseIsNoKey)
{
    unsigned char key[HFX_PUBLIC_KEY_BYTES] = {};
    std::string good = public_key_text(key);
    std::string encoded = good.substr(12);
    unsigned char secret[HFX_SECRET_KEY_BYTES] = {};
    const std::string cases[] = {
        "",
        "hfx-ed25519",
        "hfx-ed25519 ",
        "hfx-ed25519  " + encoded,           // two spaces
        "ssh-ed25519 " + encoded,            // another kind
        "hfx-ed25519-secret " + encoded,     // a secret's kind, a public key's length
        "hfx-ed25519 " + encoded.substr(4),  // too short
        "hfx-ed25519 " + encoded + "AAAA",   // too long
        "hfx-ed25519 " + encoded.substr(0, 40) + "!" + encoded.substr(41),  // not base64
        secret_key_text(secret),  // a secret key is no public key
        good + "\nmore\n",        // a file holds one key and nothing after it
        good + "\n\n",
        good + "\n" + good + "\n",
    };
    for (const std::string &text : cases) {
        unsigned char read[HFX_PUBLIC_KEY_BYTES];
        EXPECT_FALSE(parse_public_key(text, read)) << text;
    }
    unsigned char read_secret[HFX_SECRET_KEY_BYTES];
    EXPECT_FALSE(parse_secret_key(good, read_secret));
}

}  // namespace
