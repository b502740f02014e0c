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

// Where the least rotation of bytes (count at least 1) starts.
size_t LeastRotation(const unsigned char *bytes, size_t count);

} // namespace vxcodec
