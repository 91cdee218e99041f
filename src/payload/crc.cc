// The POSIX cksum checksum: byte table, slicing-by-16 tables, the choice of
// crc_buf's implementation on this CPU, and the descriptor and stream
// checksums built on it.  The folding variants live in crc_fold.cc, the only
// source compiled with instructions beyond baseline x86-64.
#include "payload/crc.h"

#include <cpuid.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/display.h"
#include "payload/crc_impl.h"

#include "common/banned.h"  // last: no unbounded string calls below

namespace
{

// Register after feeding byte `b` to register 0: b(x) * x^32 mod P.
constexpr uint32_t byte_entry(uint32_t b)
{
    uint32_t r = b << 24;
    for (int i = 0; i < 8; i++)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

// slice[k][b]: register after byte b followed by k zero bytes, so that 16
// bytes can be looked up independently and combined with XOR.
struct SliceTables {
    uint32_t slice[16][256];
};

constexpr SliceTables make_slices()
{
    SliceTables t{};
    for (uint32_t b = 0; b < 256; b++)
        t.slice[0][b] = byte_entry(b);
    for (int k = 1; k < 16; k++)
        for (int b = 0; b < 256; b++) {
            uint32_t prev = t.slice[k - 1][b];
            t.slice[k][b] = (prev << 8) ^ t.slice[0][prev >> 24];
        }
    return t;
}

alignas(64) constexpr SliceTables kTables = make_slices();

static_assert(byte_entry(1) == 0x04C11DB7u);
static_assert(byte_entry(255) == 0xB1F740B4u);
static_assert(byte_entry(1) == crc_xpow_mod(32));

}  // namespace

#define HFX_CRC_E4(i) byte_entry(i), byte_entry(i + 1), byte_entry(i + 2), byte_entry(i + 3)
#define HFX_CRC_E16(i) HFX_CRC_E4(i), HFX_CRC_E4(i + 4), HFX_CRC_E4(i + 8), HFX_CRC_E4(i + 12)
#define HFX_CRC_E64(i) HFX_CRC_E16(i), HFX_CRC_E16(i + 16), HFX_CRC_E16(i + 32), HFX_CRC_E16(i + 48)

alignas(64) const uint32_t crctab[256] = {
    HFX_CRC_E64(0),
    HFX_CRC_E64(64),
    HFX_CRC_E64(128),
    HFX_CRC_E64(192),
};

#undef HFX_CRC_E64
#undef HFX_CRC_E16
#undef HFX_CRC_E4

uint32_t crc_byte(uint32_t crc, unsigned int byte)
{
    return (crc << 8) ^ crctab[((crc >> 24) ^ byte) & 0xFF];
}

uint32_t crc_buf_bytewise(uint32_t crc, const void *data, uint64_t length)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (uint64_t i = 0; i < length; i++)
        crc = (crc << 8) ^ crctab[(crc >> 24) ^ p[i]];
    return crc;
}

namespace
{

uint32_t load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// One 16-byte step: the register overlaps the first four bytes, every byte
// then contributes through the table for its distance from the end.
inline uint32_t slice16_step(uint32_t crc, const unsigned char *p)
{
    const auto &t = kTables.slice;
    uint32_t w = crc ^ load_be32(p);
    uint32_t r =
        t[15][w >> 24] ^ t[14][(w >> 16) & 0xFF] ^ t[13][(w >> 8) & 0xFF] ^ t[12][w & 0xFF];
    r ^= t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]];
    r ^= t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]];
    r ^= t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
    return r;
}

}  // namespace

uint32_t crc_buf_sliced(uint32_t crc, const void *data, uint64_t length)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (; length >= 16; length -= 16, p += 16)
        crc = slice16_step(crc, p);
    return crc_buf_bytewise(crc, p, length);
}

// --- choice of implementation ---------------------------------------------

int crc_fold128_supported(void)
{
    __builtin_cpu_init();  // static binaries may call us before libgcc's constructor
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

namespace
{

// The CPU may have AVX-512 while the kernel does not save its state; XCR0
// must enable SSE, AVX, opmask and both upper ZMM parts (bits 1, 2, 5-7).
int os_saves_zmm(void)
{
    unsigned int a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE))
        return 0;
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    return (lo & 0xE6) == 0xE6;
}

}  // namespace

int crc_fold512_supported(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("vpclmulqdq") && crc_fold128_supported() && os_saves_zmm();
}

namespace
{

typedef uint32_t (*crc_buf_fn)(uint32_t, const void *, uint64_t);

struct CrcChoice {
    crc_buf_fn fn;
    const char *name;
};

CrcChoice pick_implementation(void)
{
    if (crc_fold512_supported())
        return {crc_buf_fold512, "vpclmulqdq-512"};
    if (crc_fold128_supported())
        return {crc_buf_fold128, "pclmulqdq-128"};
    return {crc_buf_sliced, "slice-by-16"};
}

// Decided once per process, on first use.
const CrcChoice &chosen(void)
{
    static const CrcChoice choice = pick_implementation();
    return choice;
}

}  // namespace

const char *crc_implementation(void)
{
    return chosen().name;
}

uint32_t crc_buf(uint32_t crc, const void *data, uint64_t length)
{
    if (length < 64)  // below one folding step the tables win
        return crc_buf_sliced(crc, data, length);
    return chosen().fn(crc, data, length);
}

// --- complete checksums ---------------------------------------------------

uint32_t crc_finish(uint32_t reg, uint64_t length)
{
    for (; length != 0; length >>= 8)
        reg = crc_byte(reg, static_cast<unsigned int>(length & 0xFF));
    return ~reg;
}

namespace
{

// Reads of 16 KiB to 512 KiB measure alike on a page-cached file (the copy
// out of the kernel dominates); 64 KiB keeps the system calls few and the
// buffer an easy fit on any thread's stack.
enum { kReadBlock = 64 * 1024 };

// Reads to EOF into `buf`; 1 on success, 0 on a read error (errno set).
int crc_fd_into(int fd, unsigned char *buf, size_t size, uint32_t *reg, uint64_t *length)
{
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n == 0)
            return 1;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        *reg = crc_buf(*reg, buf, static_cast<uint64_t>(n));
        *length += static_cast<uint64_t>(n);
    }
}

}  // namespace

int crc(int fd, uint32_t *out_crc, uint64_t *out_length)
{
    unsigned char buf[kReadBlock];
    uint32_t reg = 0;
    uint64_t length = 0;
    // crc() keeps its own convention, 0 for success, as callers know it.
    if (!crc_fd_into(fd, buf, sizeof buf, &reg, &length))
        return 1;
    *out_crc = crc_finish(reg, length);
    *out_length = length;
    return 0;
}

uint32_t cksum(FILE *stream)
{
    return cksum_fd(fileno(stream));
}

uint32_t cksum_fd(int fd)
{
    uint32_t value;
    uint64_t length;
    if (crc(fd, &value, &length) != 0) {
        snprintf(display_buff, DISPLAY_BUFF_SIZE, "CRC failed: %s\n", strerror(errno));
        display_err(display_buff);
        return 0;
    }
    errno = 0;
    return value;
}

// --- comparison rules -------------------------------------------------------

int checksums_match(uint32_t a, uint32_t b)
{
    return a == 0 || b == 0 || a == b;
}

int any_checksums_match(uint32_t value, const uint32_t *list, uint32_t count)
{
    if (count == 0)
        return 1;
    for (uint32_t i = count; i-- > 0;)
        if (checksums_match(value, list[i]))
            return 1;
    return 0;
}
