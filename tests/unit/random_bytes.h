// Reproducible pseudo-random test data.
#ifndef HFX_TESTS_UNIT_RANDOM_BYTES_H
#define HFX_TESTS_UNIT_RANDOM_BYTES_H

#include <cstddef>
#include <random>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// `n` bytes drawn from a generator seeded with `seed`.
inline Bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<unsigned char>(gen());
    return out;
}

#endif
