#include "block_sort.h"

#include <algorithm>
#include <string.h>
#include <divsufsort.h>

namespace vxcodec {

// Why the suffix order is the rotation order here: the least rotation of a block is v^k with v a
// Lyndon word. Two suffixes that differ before either ends compare as their rotations do. Where
// a suffix s is a prefix of a longer one t, the rotation of s goes on with the block itself and
// that of t with a suffix of the block that starts inside a copy of v (else the two rotations
// are equal, and either order will do); such a suffix of a Lyndon power is greater than the
// block and differs from it before it ends, so the rotation of s is the smaller, as s is.
bool SortRotations(unsigned char *block, int32_t *suffixes, size_t count, size_t *turn) {
    *turn = LeastRotation(block, count);
    std::rotate(block, block + *turn, block + count);
    return divsufsort(block, suffixes, int32_t(count)) == 0;
}

// The two-candidate scan for the least rotation: i and j are candidates, k the length they are
// known to agree over; a mismatch rules out every start from the larger one up to its k-th byte.
// Each step moves i, j or k forward, so the scan is linear. Only starts at the smallest byte
// value can be least, so the candidates skip to those.
size_t LeastRotation(const unsigned char *bytes, size_t count) {
    unsigned char least = *std::min_element(bytes, bytes + count);
    auto candidate = [&](size_t from) {
        if (from >= count) return count;
        const void *found = memchr(bytes + from, least, count - from);
        return found ? size_t(static_cast<const unsigned char *>(found) - bytes) : count;
    };
    size_t i = candidate(0), j = candidate(i + 1), k = 0;
    while (j < count && i < count && k < count) {
        size_t a = i + k, b = j + k;
        if (a >= count) a -= count;
        if (b >= count) b -= count;
        unsigned char x = bytes[a], y = bytes[b];
        if (x == y) {
            k++;
            continue;
        }
        if (x > y)
            i = candidate(i + k + 1);
        else
            j = candidate(j + k + 1);
        if (i == j) j = candidate(j + 1);
        k = 0;
    }
    return std::min(i, j);
}

} // namespace vxcodec
