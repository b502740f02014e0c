// The codec's own decoder of one stretch: the block read straight from its bits, with a lookup
// table for the Huffman codes, instead of libbz2 reading a one-block stream made of it. Its
// outcome and output are what libbz2 gives for the same stretch (see stretch_decode.h): the same
// checks in the same order, failing at the same bit, so that a failure within the stretch's own
// bytes is damage and one that needs bits past them is ambiguous, exactly as with libbz2.
#pragma once

#include "stretch_decode.h"

namespace vxcodec {

// Decodes the stretch as DecodeStretch does and stores the outcome in *outcome. Returns false,
// having output nothing, for the rare stretch whose outcome it leaves to libbz2: one whose block
// ends before the stretch does and is followed in it by the signature of another block.
bool DecodeStretchOwn(int level, const unsigned char *input, unsigned phase, uint64_t bits,
                      StretchOutput &output, BzMemoryCache *cache, const std::atomic<bool> *abandoned,
                      StretchOutcome *outcome);

} // namespace vxcodec
