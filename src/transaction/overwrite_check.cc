#include "transaction/overwrite_check.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "payload/content.h"

namespace
{

using piece_taker = std::function<int(const unsigned char *, size_t)>;

// Hands the side's bytes from its start to `take`, which may stop it.  0
// when they cannot all be read.
int read_side(const content_side &side, const piece_taker &take)
{
    if (side.entry) {
        // A delta whose original is not at hand compared nothing.
        content_result result = content_for_each(side.entry, take);
        return result == CONTENT_DONE || result == CONTENT_STOPPED;
    }
    if (side.fd < 0)
        return 1;
    std::vector<unsigned char> buffer(65536);
    for (off_t at = 0;;) {
        ssize_t n = pread(side.fd, buffer.data(), buffer.size(), at);
        if (n < 0)
            return 0;
        if (n == 0 || !take(buffer.data(), static_cast<size_t>(n)))
            return 1;
        at += n;
    }
}

uint64_t side_size(const content_side &side)
{
    if (side.entry)
        return content_size(side.entry);
    struct stat st;
    return side.fd >= 0 && fstat(side.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Compares `length` bytes of `dest` at `at` with `piece`: the index of the
// first difference, or `length` when they agree.
size_t first_difference(int dest, uint64_t at, const unsigned char *piece, size_t length)
{
    std::vector<unsigned char> mine(length);
    ssize_t n = pread(dest, mine.data(), length, static_cast<off_t>(at));
    size_t got = n < 0 ? 0 : static_cast<size_t>(n);
    for (size_t i = 0; i < got; i++)
        if (mine[i] != piece[i])
            return i;
    return got;
}

// How many leading bytes `dest` (of `size` bytes) shares with `side`.
uint64_t common_prefix(int dest, uint64_t size, const content_side &side, int *readable)
{
    uint64_t at = 0;
    *readable = read_side(side, [&](const unsigned char *piece, size_t length) {
        size_t same = first_difference(dest, at, piece, length);
        at += same;
        return same == length && at < size;
    });
    return at < size ? at : size;
}

// Where `dest` starts to agree with `side` to the end: one past their last
// difference (the two are of one size).
uint64_t agreement_start(int dest, const content_side &side, int *readable)
{
    uint64_t at = 0, start = 0;
    std::vector<unsigned char> mine;
    *readable = read_side(side, [&](const unsigned char *piece, size_t length) {
        mine.resize(length);
        ssize_t n = pread(dest, mine.data(), length, static_cast<off_t>(at));
        for (size_t i = 0; i < length; i++)
            if (n < 0 || i >= static_cast<size_t>(n) || mine[i] != piece[i])
                start = at + i + 1;
        at += length;
        return 1;
    });
    return start;
}

}  // namespace

// Written k bytes of `over` into `under` in place, the file holds over[0,k)
// then under[k,...) when `under` was longer, for some k up to over's size;
// once cut to length it holds `over` alone.
int partly_overwritten(int dest, const content_side &over, const content_side &under)
{
    struct stat st;
    if (fstat(dest, &st) != 0)
        return 0;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t over_size = side_size(over), under_size = side_size(under);
    int readable = 0;
    uint64_t prefix = common_prefix(dest, size, over, &readable);
    if (!readable)
        return 0;
    if (prefix == size && size == over_size)
        return 1;
    if (size > under_size)
        return prefix == size && size <= over_size;
    if (size < under_size)
        return 0;
    uint64_t start = agreement_start(dest, under, &readable);
    return readable && start <= prefix;
}
