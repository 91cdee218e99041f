// The POSIX cksum checksum: CRC-32 with generator 0x04C11DB7, most
// significant bit first, the content's length folded in after the bytes and
// the result complemented.  Every checksum in the installer is this one.
//
// crc_buf and crc_byte advance a raw register (no complement); crc and cksum
// give complete checksums.  0 is never a real checksum to the comparison
// rules: it means "not known" and matches anything.
#ifndef HFX_PAYLOAD_CRC_H
#define HFX_PAYLOAD_CRC_H

#include <cstdint>
#include <cstdio>

extern const uint32_t crctab[256];  // byte-wise table of the generator polynomial

// Feeds `length` bytes at `data` into register `crc`; returns the new register.
uint32_t crc_buf(uint32_t crc, const void *data, uint64_t length);

// Feeds the low 8 bits of `byte` into register `crc`; returns the new register.
uint32_t crc_byte(uint32_t crc, unsigned int byte);

// The checksum of `length` bytes that left register `reg`: the length
// folded in, then complemented.
uint32_t crc_finish(uint32_t reg, uint64_t length);

// Checksum of what remains to be read from `fd`.  Returns 0 with the result in
// *out_crc and the byte count in *out_length, or 1 when a read fails (outputs
// untouched).
int crc(int fd, uint32_t *out_crc, uint64_t *out_length);

// Checksum of what remains to be read from `stream`, through its descriptor.
// Returns the checksum, or 0 after printing "CRC failed: ..." when a read fails.
uint32_t cksum(FILE *stream);

// cksum() of what remains to be read from the descriptor `fd`.
uint32_t cksum_fd(int fd);

// 1 when either value is 0 (unknown) or both are equal, else 0.
int checksums_match(uint32_t a, uint32_t b);

// 1 when count is 0 or checksums_match(value, list[i]) for some i, else 0.
int any_checksums_match(uint32_t value, const uint32_t *list, uint32_t count);

// Which implementation crc_buf uses on this CPU, for benchmarks and tests:
// "vpclmulqdq-512", "pclmulqdq-128" or "slice-by-16".
const char *crc_implementation(void);

// The portable implementations, exposed so that tests can compare them with
// the one chosen at run time.
uint32_t crc_buf_bytewise(uint32_t crc, const void *data, uint64_t length);
uint32_t crc_buf_sliced(uint32_t crc, const void *data, uint64_t length);

#endif
