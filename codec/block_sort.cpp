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
    if (count <= kSmallBlock && SortSmallSuffixes(block, suffixes, count)) return true;
    return divsufsort(block, suffixes, int32_t(count)) == 0;
}

// First by the first four bytes, in four passes of a counting sort from the last byte (past the
// end counts below every byte, so that a suffix that is a prefix of a longer one comes first);
// then rounds in which each run of suffixes that still agree over their first h bytes is sorted
// by where the suffix h bytes on stands, which makes them agree over 2h or part, h doubling.
// A suffix's rank is where its run starts: runs split in a round give finer ranks to the runs
// sorted after them in the same round, which order them no differently. The rounds stop, for
// libdivsufsort to take over, once they have sorted more suffixes than a few times the block.
bool SortSmallSuffixes(const unsigned char *bytes, int32_t *suffixes, size_t count) {
    constexpr unsigned kDigits = 4, kBuckets = 257;
    constexpr size_t kRoundsWorth = 4;  // times the block's size, sorted in all rounds together
    if (count == 0 || count > kSmallBlock) return false;
    int32_t rank[kSmallBlock], other[kSmallBlock];
    uint64_t keyed[kSmallBlock];
    uint32_t runs[2][kSmallBlock];  // (start, length) of each run of two or more, this round and next
    uint16_t digits[kSmallBlock + kDigits];  // each byte plus one, and 0 past the end
    for (size_t i = 0; i < count; i++) digits[i] = uint16_t(bytes[i] + 1);
    for (unsigned d = 0; d < kDigits; d++) digits[count + d] = 0;
    // Each pass's counts are those of all suffixes, whatever their order: all made at once.
    uint32_t starts[kDigits][kBuckets] = {};
    for (size_t i = 0; i < count; i++)
        for (unsigned d = 0; d < kDigits; d++) starts[d][digits[i + d]]++;
    for (unsigned d = 0; d < kDigits; d++)
        for (uint32_t b = 0, at = 0; b < kBuckets; b++) {
            uint32_t n = starts[d][b];
            starts[d][b] = at;
            at += n;
        }
    for (size_t i = 0; i < count; i++) other[starts[kDigits - 1][digits[i + kDigits - 1]]++] = int32_t(i);
    for (unsigned d = kDigits - 1; d-- > 0;) {  // an even number of passes more: back in suffixes
        const int32_t *from = (kDigits - 1 - d) % 2 ? other : suffixes;
        int32_t *to = (kDigits - 1 - d) % 2 ? suffixes : other;
        for (size_t k = 0; k < count; k++) to[starts[d][digits[size_t(from[k]) + d]]++] = from[k];
    }
    auto prefix = [&](int32_t at) {
        uint64_t key = 0;
        for (unsigned d = 0; d < kDigits; d++) key = key << 9 | digits[size_t(at) + d];
        return key;
    };
    size_t pending = 0;
    for (size_t k = 0, start = 0; k < count; k++) {
        if (k + 1 < count && prefix(suffixes[k + 1]) == prefix(suffixes[k])) continue;
        for (size_t m = start; m <= k; m++) rank[suffixes[m]] = int32_t(start);
        if (k > start) {
            runs[0][pending++] = uint32_t(start);
            runs[0][pending++] = uint32_t(k + 1 - start);
        }
        start = k + 1;
    }
    size_t sorted = 0;
    for (size_t h = kDigits, now = 0; pending; h *= 2, now ^= 1) {
        size_t next = 0;
        for (size_t r = 0; r < pending; r += 2) {
            uint32_t start = runs[now][r], length = runs[now][r + 1];
            sorted += length;
            if (sorted > kRoundsWorth * count) return false;
            // Only a suffix of h bytes can end there (one shorter would differ from the rest of
            // its run): the others go on with it, so it comes first.
            for (uint32_t m = 0; m < length; m++) {
                uint32_t at = uint32_t(suffixes[start + m]);
                keyed[m] = uint64_t(at + h < count ? uint32_t(rank[at + h]) + 1 : 0) << 32 | at;
            }
            std::sort(keyed, keyed + length);
            for (uint32_t m = 0, first = 0; m < length; m++) {
                suffixes[start + m] = int32_t(uint32_t(keyed[m]));
                if (m + 1 < length && keyed[m + 1] >> 32 == keyed[m] >> 32) continue;
                for (uint32_t k = first; k <= m; k++) rank[uint32_t(keyed[k])] = int32_t(start + first);
                if (m > first) {
                    runs[now ^ 1][next++] = start + first;
                    runs[now ^ 1][next++] = m + 1 - first;
                }
                first = m + 1;
            }
        }
        pending = next;
    }
    return true;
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
