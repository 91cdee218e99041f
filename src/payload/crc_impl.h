// Internals of the checksum module shared by crc.cc, crc_fold.cc, the unit
// tests and the benchmark: the folding variants, their CPU checks and the
// polynomial arithmetic their constants come from.
#ifndef HFX_PAYLOAD_CRC_IMPL_H
#define HFX_PAYLOAD_CRC_IMPL_H

#include <cstdint>

// The generator with its x^32 term, as a 33-bit polynomial (bit i = x^i).
inline constexpr uint64_t kCrcPoly = 0x104C11DB7ull;

// x^n mod the generator.  Folding a block forward by D bits multiplies its
// halves by x^(D+64) and x^D; computing those here keeps the constants
// checkable instead of magic.
constexpr uint32_t crc_xpow_mod(unsigned n)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < n; i++) {
        r <<= 1;
        if (r & (1ull << 32))
            r ^= kCrcPoly;
    }
    return static_cast<uint32_t>(r);
}

// Carry-less multiplication folding, 128-bit lanes (PCLMULQDQ + SSSE3).
// Same contract as crc_buf; only call when crc_fold128_supported().
uint32_t crc_buf_fold128(uint32_t crc, const void *data, uint64_t length);

// The same on 512-bit registers (AVX-512F/BW + VPCLMULQDQ); only call when
// crc_fold512_supported().
uint32_t crc_buf_fold512(uint32_t crc, const void *data, uint64_t length);

// 1 when the CPU has the instructions of crc_buf_fold128, else 0.
int crc_fold128_supported(void);

// 1 when the CPU has the instructions of crc_buf_fold512 and the operating
// system saves the 512-bit register state, else 0.
int crc_fold512_supported(void);

#endif
