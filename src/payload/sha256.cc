/*
 * Provides SHA-256 for one message, or for two equal-length messages at once, using the x86 SHA
 * extensions when the CPU reports them and libsodium's crypto_hash_sha256 otherwise. Whole 64-byte
 * blocks go through hash_blocks, which holds each message's state in a lane and runs compress over
 * N lanes with their rounds interleaved. finish then pads and hashes the tail on one lane and
 * writes the big-endian digest. The two-lane form overlaps independent instructions of the two
 * messages.
 */
#include "payload/sha256.h"

#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <sodium.h>

#include "common/banned.h"  // last: no unbounded string calls below

namespace
{

constexpr size_t k_block = 64;

alignas(16) const uint32_t k_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t k_initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

bool cpu_has_sha(void)
{
    unsigned a, b, c, d;
    // The SHA path also needs SSSE3 for the byte shuffle and SSE4.1 for blends; the SHA bit is
    // read from leaf 7, subleaf 0, EBX.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// The instructions keep the eight state words as two registers, ABEF and
// CDGH; one lane of hashing holds them with its four message registers.
struct lane {
    __m128i abef, cdgh;
    const unsigned char *block;
};

__attribute__((target("sha,sse4.1"))) inline lane lane_from_state(const uint32_t state[8])
{
    // Rearranges the state words into the ABEF and CDGH register layouts that sha256rnds2 takes;
    // lane_to_state undoes this.
    __m128i dcba =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
    __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
    return {_mm_alignr_epi8(dcba, efgh, 8), _mm_blend_epi16(efgh, dcba, 0xF0), nullptr};
}

__attribute__((target("sha,sse4.1"))) inline void lane_to_state(const lane &l, uint32_t state[8])
{
    __m128i feba = _mm_shuffle_epi32(l.abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(l.cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// One 64-byte block into each of N lanes, the lanes' rounds interleaved.
// Round group i (four rounds) uses message words w[i % 4]; the schedule
// for the group after next is begun (msg1) and finished (msg2) on the way.
template <int N>
__attribute__((target("sha,sse4.1"))) inline void compress(lane (&lanes)[N])
{
    // Shuffle mask that reverses the bytes of each 32-bit word, since SHA-256 reads message words
    // big-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i w[N][4], m[N], abef0[N], cdgh0[N];
    for (int k = 0; k < N; k++) {
        abef0[k] = lanes[k].abef;
        cdgh0[k] = lanes[k].cdgh;
    }
#pragma GCC unroll 16
    // Sixteen groups of four rounds make the 64 rounds. Each rnds2 does two rounds, and the 0x0E
    // shuffle moves the group's upper two words down for the second pair.
    for (int i = 0; i < 16; i++) {
        const __m128i constants =
            _mm_load_si128(reinterpret_cast<const __m128i *>(k_round_constants + 4 * i));
        for (int k = 0; k < N; k++) {
            // The first four groups load the block's sixteen words; later groups reuse the four
            // registers of w as a ring holding computed schedule words.
            if (i < 4)
                w[k][i] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes[k].block + 16 * i)),
                    byte_swap);
            m[k] = _mm_add_epi32(w[k][i & 3], constants);
            lanes[k].cdgh = _mm_sha256rnds2_epu32(lanes[k].cdgh, lanes[k].abef, m[k]);
        }
        for (int k = 0; k < N; k++) {
            // Groups 3 through 14 finish the words for group i+1. Earlier groups lack the inputs,
            // and group 15 needs no later words.
            if (i >= 3 && i <= 14) {
                __m128i carried = _mm_alignr_epi8(w[k][i & 3], w[k][(i - 1) & 3], 4);
                w[k][(i + 1) & 3] =
                    _mm_sha256msg2_epu32(_mm_add_epi32(w[k][(i + 1) & 3], carried), w[k][i & 3]);
            }
            m[k] = _mm_shuffle_epi32(m[k], 0x0E);
            lanes[k].abef = _mm_sha256rnds2_epu32(lanes[k].abef, lanes[k].cdgh, m[k]);
            // Groups 1 through 12 begin the words for group i+3, which reuses register (i-1)&3;
            // after group 12 no words remain to begin.
            if (i >= 1 && i <= 12)
                w[k][(i - 1) & 3] = _mm_sha256msg1_epu32(w[k][(i - 1) & 3], w[k][i & 3]);
        }
    }
    for (int k = 0; k < N; k++) {
        // Adds the block's starting state back, as SHA-256 requires, then advances each lane to
        // its next block.
        lanes[k].abef = _mm_add_epi32(lanes[k].abef, abef0[k]);
        lanes[k].cdgh = _mm_add_epi32(lanes[k].cdgh, cdgh0[k]);
        lanes[k].block += k_block;
    }
}

template <int N>
__attribute__((target("sha,sse4.1"))) void
hash_blocks(uint32_t (*states)[8], const unsigned char *const *blocks, size_t count)
{
    lane lanes[N];
    for (int k = 0; k < N; k++) {
        lanes[k] = lane_from_state(states[k]);
        lanes[k].block = blocks[k];
    }
    for (size_t b = 0; b < count; b++)
        compress<N>(lanes);
    for (int k = 0; k < N; k++)
        lane_to_state(lanes[k], states[k]);
}

// The last partial block, the 0x80 marker and the length in bits, then the
// state as big-endian words.
void finish(uint32_t state[8], const unsigned char *message, size_t length,
            unsigned char out[HFX_SHA256_BYTES])
{
    // Room for two blocks: the 0x80 marker and the 8-byte length fit in one block only when rest
    // is below 56. For example, rest 55 uses 64 bytes and rest 56 uses 128.
    unsigned char tail[2 * k_block] = {};
    size_t rest = length % k_block;
    // These are the trailing bytes that hash_blocks did not consume.
    memcpy(tail, message + length - rest, rest);
    tail[rest] = 0x80;
    size_t tail_length = rest < k_block - 8 ? k_block : 2 * k_block;
    uint64_t bits = static_cast<uint64_t>(length) * 8;
    // The length in bits goes big-endian into the last eight bytes of the tail.
    for (int i = 0; i < 8; i++)
        tail[tail_length - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    const unsigned char *tail_block = tail;
    hash_blocks<1>(reinterpret_cast<uint32_t(*)[8]>(state), &tail_block, tail_length / k_block);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 4; j++)
            out[4 * i + j] = static_cast<unsigned char>(state[i] >> (24 - 8 * j));
}

}  // namespace

// Evaluated once at static initialisation; every later call chooses its path from it.
static const bool g_cpu_has_sha = cpu_has_sha();

void sha256(const unsigned char *message, size_t length, unsigned char out[HFX_SHA256_BYTES])
{
    if (!g_cpu_has_sha) {
        crypto_hash_sha256(out, message, length);
        return;
    }
    uint32_t state[1][8];
    memcpy(state[0], k_initial_state, sizeof k_initial_state);
    // length/64 whole blocks are hashed here; finish handles the remaining 0 to 63 bytes.
    hash_blocks<1>(state, &message, length / k_block);
    finish(state[0], message, length, out);
}

void sha256_two(const unsigned char *first, const unsigned char *second, size_t length,
                unsigned char first_out[HFX_SHA256_BYTES],
                unsigned char second_out[HFX_SHA256_BYTES])
{
    // Without the extensions the two messages are hashed one after the other.
    if (!g_cpu_has_sha) {
        crypto_hash_sha256(first_out, first, length);
        crypto_hash_sha256(second_out, second, length);
        return;
    }
    uint32_t states[2][8];
    memcpy(states[0], k_initial_state, sizeof k_initial_state);
    memcpy(states[1], k_initial_state, sizeof k_initial_state);
    const unsigned char *messages[2] = {first, second};
    // Both lanes run the same number of blocks, which is why the lengths must match; each tail is
    // then finished separately.
    hash_blocks<2>(states, messages, length / k_block);
    finish(states[0], first, length, first_out);
    finish(states[1], second, length, second_out);
}
