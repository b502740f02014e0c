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

// The forms of the move-to-front list: the writer chooses as it goes (Chosen, wide where the CPU
// has AVX2); the others hold to one, so that each can be checked against the rest.
enum class FrontForm { Chosen, Order, Places, WidePlaces };

// The move-to-front stage over column (length bytes, used[b] true for each byte value b in it):
// symbols into out (at most length + 1: RUNA and RUNB for runs of the front byte, position p as
// p + 1, then end of block), each counted in frequencies (258 entries, cleared by the caller).
// Returns how many. WidePlaces only where the CPU has AVX2.
size_t MoveToFrontStage(const unsigned char *column, size_t length, const bool *used, uint16_t *out,
                        uint32_t *frequencies, FrontForm form);

} // namespace vxcodec
