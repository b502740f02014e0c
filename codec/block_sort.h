// bzip2's block sort: the Burrows-Wheeler transform of the rotations of a block, by a suffix
// array (libdivsufsort) of the block turned to its least rotation, where the order of the
// suffixes is the order of the rotations.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

// Turns block (count bytes, at least 1) in place to its least rotation and sorts the rotations:
// afterwards suffixes[k] is where, in the turned block, the k-th smallest rotation starts, and
// the return value is how far the block was turned (the original first byte now sits at
// count - turn, modulo count). suffixes holds count entries. False when the sort could not get
// its memory.
bool SortRotations(unsigned char *block, int32_t *suffixes, size_t count, size_t *turn);

// Blocks up to this size are sorted without libdivsufsort, whose tables of 65536 buckets cost
// more than the whole sort of a small block, unless their suffixes agree over long stretches.
constexpr size_t kSmallBlock = 4096;

// The suffix array of bytes (count bytes, 1 to kSmallBlock) into suffixes, as libdivsufsort
// would make it. False, with suffixes unfinished, when the suffixes agree over so long that
// libdivsufsort would be quicker.
bool SortSmallSuffixes(const unsigned char *bytes, int32_t *suffixes, size_t count);

// Where the least rotation of bytes (count at least 1) starts.
size_t LeastRotation(const unsigned char *bytes, size_t count);

} // namespace vxcodec
