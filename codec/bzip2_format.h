// The parts of the bzip2 stream format that the block codec handles itself: the stream header
// ("BZh" and the level digit), the 48-bit signatures that open a block and the end-of-stream
// record, the block CRC and how the blocks' CRCs combine into the stream's, and one-block
// streams made and read with libbz2 (using the codec's allocator).
#pragma once

#include "bit_writer.h"
#include "byte_buffer.h"
#include "bz_memory_cache.h"
#include "codec/bzip2_blocks.h"

#include <bzlib.h>
#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

constexpr uint64_t kBlockMagic = 0x314159265359;  // opens every block
constexpr uint64_t kEndMagic = 0x177245385090;    // opens the end-of-stream record
constexpr unsigned kMagicBits = 48;
constexpr unsigned kCrcBits = 32;
constexpr unsigned kHeaderBits = 32;              // "BZh" and the level digit
constexpr unsigned kEndRecordBits = kMagicBits + kCrcBits;

// The level (1 to 9) of a stream header of 4 bytes, or 0 when the bytes are no header.
int ParseStreamHeader(const unsigned char *bytes);
bool PutStreamHeader(BitWriter &out, int level);
bool PutEndRecord(BitWriter &out, uint32_t combinedCrc);

// The stream's CRC after one more block.
inline uint32_t CombineCrc(uint32_t combined, uint32_t blockCrc) {
    return (combined << 1 | combined >> 31) ^ blockCrc;
}
// The CRC bzip2 stores for a block of these bytes (register start, and register to stored CRC).
uint32_t UpdateBlockCrc(uint32_t reg, const unsigned char *bytes, size_t count);
constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
inline uint32_t FinishBlockCrc(uint32_t reg) { return ~reg; }

Bzip2Status StatusOfLibraryError(int bzResult);

// Compresses bytes into one stream of their own at level; libbz2's memory comes from cache
// (malloc when null).
Bzip2Status CompressOneStream(int level, const unsigned char *bytes, size_t count, ByteBuffer &stream,
                              BzMemoryCache *cache);

// The block of a stream that holds exactly one block, as libbz2 writes it: the block runs from
// bit 32 for *blockBits bits and stores *crc. False when the stream is not header, one block
// and end record (two blocks give a combined CRC that is not the first block's).
bool FindSingleBlock(const unsigned char *stream, size_t size, uint64_t *blockBits, uint32_t *crc);

} // namespace vxcodec
