// SHA-256 of messages held in memory, on the processor's SHA instructions
// where it has them.  libsodium's SHA-256 has no such path and runs at a
// third of their speed; it is used on processors without them, so every
// machine computes the same value.
#ifndef HFX_PAYLOAD_SHA256_H
#define HFX_PAYLOAD_SHA256_H

#include <cstddef>

enum { HFX_SHA256_BYTES = 32 };

void sha256(const unsigned char *message, size_t length, unsigned char out[HFX_SHA256_BYTES]);

// Two messages of the same length.  The SHA instructions wait on each
// other's results; interleaving two messages on one core hashes both in
// about 1.4 times the time of one.
void sha256_two(const unsigned char *first, const unsigned char *second, size_t length,
                unsigned char first_out[HFX_SHA256_BYTES],
                unsigned char second_out[HFX_SHA256_BYTES]);

#endif
