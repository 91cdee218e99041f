// crc_buf by carry-less multiplication folding, on 128-bit and on 512-bit
// registers.  Each function carries its own target attribute so that the rest
// of the installer stays baseline x86-64; crc.cc calls these only after
// checking the CPU.
//
// Every 16-byte block is byte-reversed so that bit i is the coefficient of
// x^i.  Folding a block forward by D bits replaces its high and low halves H,
// L by H * (x^(D+64) mod P) + L * (x^D mod P), which is congruent modulo P and
// fits in 96 bits.  The incoming register is XORed into the first four bytes
// (a register R followed by n bytes equals R * x^(8n-32) XOR the message), and
// the one block left after folding goes through the byte table together with
// the tail, so no Barrett reduction is needed and the result is exact.
#include <immintrin.h>

#include "payload/crc.h"
#include "payload/crc_impl.h"

#include "common/banned.h"  // last: no unbounded string calls below

namespace
{

// Fold constants for a distance of D bits: x^(D+64) mod P for the high half,
// x^D mod P for the low half.  Namespace-scope constexpr so that they are
// computed by the compiler, never per call.
struct FoldPair {
    long long hi, lo;
};

constexpr FoldPair fold_pair(unsigned bits)
{
    return {static_cast<long long>(crc_xpow_mod(bits + 64)),
            static_cast<long long>(crc_xpow_mod(bits))};
}

constexpr FoldPair kBy0 = fold_pair(0);
constexpr FoldPair kBy128 = fold_pair(128);
constexpr FoldPair kBy256 = fold_pair(256);
constexpr FoldPair kBy384 = fold_pair(384);
constexpr FoldPair kBy512 = fold_pair(512);
constexpr FoldPair kBy2048 = fold_pair(2048);

__attribute__((target("pclmul,ssse3"))) inline __m128i reverse_mask128(void)
{
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i fold_consts128(FoldPair k)
{
    return _mm_set_epi64x(k.hi, k.lo);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i load128(const unsigned char *p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm_shuffle_epi8(v, reverse_mask128());
}

// x folded forward by the distance of k, XORed onto the block it lands on.
__attribute__((target("pclmul,ssse3"))) inline __m128i fold128(__m128i x, __m128i k, __m128i onto)
{
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), onto);
}

// The incoming register, placed over the first four message bytes.
__attribute__((target("pclmul,ssse3"))) inline __m128i register128(uint32_t crc)
{
    return _mm_set_epi32(static_cast<int>(crc), 0, 0, 0);
}

// Folds the remaining whole blocks into x, then runs the table over x's
// 16 bytes and the last 0..15 message bytes.
__attribute__((target("pclmul,ssse3"))) uint32_t finish128(__m128i x, const unsigned char *p,
                                                           uint64_t length)
{
    const __m128i k128 = fold_consts128(kBy128);
    for (; length >= 16; length -= 16, p += 16)
        x = fold128(x, k128, load128(p));
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(last), _mm_shuffle_epi8(x, reverse_mask128()));
    return crc_buf_sliced(crc_buf_sliced(0, last, sizeof last), p, length);
}

}  // namespace

// Four independent accumulators 64 bytes apart hide the multiplier latency.
__attribute__((target("pclmul,ssse3"))) uint32_t crc_buf_fold128(uint32_t crc, const void *data,
                                                                 uint64_t length)
{
    if (length < 64)
        return crc_buf_sliced(crc, data, length);
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const __m128i k512 = fold_consts128(kBy512);
    __m128i x0 = _mm_xor_si128(load128(p), register128(crc));
    __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
    for (p += 64, length -= 64; length >= 64; p += 64, length -= 64) {
        x0 = fold128(x0, k512, load128(p));
        x1 = fold128(x1, k512, load128(p + 16));
        x2 = fold128(x2, k512, load128(p + 32));
        x3 = fold128(x3, k512, load128(p + 48));
    }
    const __m128i k128 = fold_consts128(kBy128);
    __m128i x = fold128(fold128(fold128(x0, k128, x1), k128, x2), k128, x3);
    return finish128(x, p, length);
}

// --- 512-bit registers: four 16-byte lanes per instruction -----------------

namespace
{

#define HFX_TARGET_512 __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))

// The zero-masked forms: GCC 12's unmasked broadcast and extract start from
// a self-initialised "undefined" vector that trips -Wmaybe-uninitialized.
HFX_TARGET_512 inline __m512i broadcast128(__m128i x)
{
    return _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(0xFFFF), x);
}

HFX_TARGET_512 inline __m512i load512(const unsigned char *p)
{
    __m512i mask = broadcast128(reverse_mask128());
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), mask);
}

HFX_TARGET_512 inline __m512i fold_consts512(FoldPair k)
{
    return broadcast128(fold_consts128(k));
}

HFX_TARGET_512 inline __m512i fold512(__m512i x, __m512i k, __m512i onto)
{
    __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, onto, 0x96);  // three-way XOR
}

// Lane 0 holds the earliest block: fold lanes 0..2 forward by 384, 256 and
// 128 bits onto lane 3 (distance 0 leaves lane 3 as it is) and XOR them.
HFX_TARGET_512 inline __m128i reduce_lanes(__m512i z)
{
    const __m512i k = _mm512_set_epi64(kBy0.hi, kBy0.lo, kBy128.hi, kBy128.lo, kBy256.hi, kBy256.lo,
                                       kBy384.hi, kBy384.lo);
    __m512i y = fold512(z, k, _mm512_setzero_si512());
    const __mmask8 all = 0xF;
    __m128i a = _mm512_maskz_extracti32x4_epi32(all, y, 0);
    __m128i b = _mm512_maskz_extracti32x4_epi32(all, y, 1);
    __m128i c = _mm512_maskz_extracti32x4_epi32(all, y, 2);
    __m128i d = _mm512_maskz_extracti32x4_epi32(all, y, 3);
    return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
}

}  // namespace

// Four accumulators 256 bytes apart; shorter inputs are left to the 128-bit
// variant, whose set-up costs less.
HFX_TARGET_512 uint32_t crc_buf_fold512(uint32_t crc, const void *data, uint64_t length)
{
    if (length < 256)
        return crc_buf_fold128(crc, data, length);
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const __m512i k2048 = fold_consts512(kBy2048);
    __m512i first = _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(0x000F), register128(crc));
    __m512i z0 = _mm512_xor_si512(load512(p), first);
    __m512i z1 = load512(p + 64), z2 = load512(p + 128), z3 = load512(p + 192);
    for (p += 256, length -= 256; length >= 256; p += 256, length -= 256) {
        z0 = fold512(z0, k2048, load512(p));
        z1 = fold512(z1, k2048, load512(p + 64));
        z2 = fold512(z2, k2048, load512(p + 128));
        z3 = fold512(z3, k2048, load512(p + 192));
    }
    const __m512i k512 = fold_consts512(kBy512);
    __m512i z = fold512(fold512(fold512(z0, k512, z1), k512, z2), k512, z3);
    for (; length >= 64; p += 64, length -= 64)
        z = fold512(z, k512, load512(p));
    return finish128(reduce_lanes(z), p, length);
}

#undef HFX_TARGET_512
