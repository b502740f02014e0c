// The codec's own bzip2 block writer: one piece of input made into a standard one-block stream
// without libbz2. The block is sorted by a suffix array (block_sort.h), then the stages bzip2
// defines follow: the first run-length stage, move-to-front with runs of zeros coded in RUNA and
// RUNB, up to six Huffman tables chosen per group of 50 symbols, the block CRC and the origin.
// The output depends on the bytes and the level alone.
#pragma once

#include "byte_buffer.h"
#include "bz_memory_cache.h"
#include "codec/bzip2_blocks.h"

#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

// The longest Huffman code the writer makes; bzip2's own encoder keeps to the same.
constexpr unsigned kMostCodeBits = 17;

// Makes stream a whole stream ("BZh" and level, one block, the end record) of count bytes (1
// or more, no more than fit one block at level after the first run-length stage: BadArgument
// otherwise). The working arrays come from memory (malloc when null).
Bzip2Status WriteOneBlockStream(int level, const unsigned char *bytes, size_t count, ByteBuffer &stream,
                                BzMemoryCache *memory);

// The bytes of the working arrays WriteOneBlockStream takes for count bytes at level. It gives the
// block array (a fifth of them) back before it makes the stream, which is never larger.
size_t WriterArrayBytes(int level, size_t count);

// Code lengths (1 to mostBits) of a Huffman code for symbols symbols (2 to 258) of these
// frequencies; a symbol that never occurs still gets a code.
void MakeCodeLengths(const uint32_t *frequencies, unsigned symbols, unsigned mostBits, unsigned char *lengths);

} // namespace vxcodec
