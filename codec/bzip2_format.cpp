/*
 * Handles the fixed parts of a bzip2 stream around libbz2. CompressOneStream has libbz2 make a
 * stream in memory, and FindSingleBlock then gives the bit range and CRC of its block, so that a
 * caller can copy those bits behind a header of its own. The header and end record go out through
 * a BitWriter because a block may end inside a byte. The functions share only the CRC tables,
 * which are built at compile time.
 */
#include "bzip2_format.h"

#include "bzip2_block_writer.h"

#include <array>

namespace vxcodec {
namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7;

// Slicing by 8: table k gives the register's change for a byte followed by k zero bytes, so
// eight bytes go in with eight lookups that do not wait on one another.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (uint32_t byte = 0; byte < 256; byte++) {
        uint32_t reg = byte << 24;
        for (int bit = 0; bit < 8; bit++) reg = (reg & 0x80000000u) ? (reg << 1) ^ kCrcPolynomial : reg << 1;
        tables[0][byte] = reg;
    }
    // One more zero byte shifts the register by 8 and folds the byte pushed out back in through
    // table 0: tables[1][1] is 0xC11DB700 ^ tables[0][4].
    for (size_t k = 1; k < 8; k++)
        for (uint32_t byte = 0; byte < 256; byte++)
            tables[k][byte] = tables[k - 1][byte] << 8 ^ tables[0][tables[k - 1][byte] >> 24];
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

} // namespace

int ParseStreamHeader(const unsigned char *bytes) {
    if (bytes[0] != 'B' || bytes[1] != 'Z' || bytes[2] != 'h') return 0;
    if (bytes[3] < '1' || bytes[3] > '9') return 0;
    return bytes[3] - '0';
}

bool PutStreamHeader(BitWriter &out, int level) {
    // The level is not checked here: only 1 to 9 give a valid digit, 9 making 0x425A6839.
    uint64_t header = uint64_t('B') << 24 | uint64_t('Z') << 16 | uint64_t('h') << 8 | uint64_t('0' + level);
    return out.putBits(header, kHeaderBits);
}

bool PutEndRecord(BitWriter &out, uint32_t combinedCrc) {
    return out.putBits(kEndMagic, kMagicBits) && out.putBits(combinedCrc, kCrcBits);
}

uint32_t UpdateBlockCrc(uint32_t reg, const unsigned char *bytes, size_t count) {
    const CrcTables &t = kCrcTables;
    for (; count >= 8; bytes += 8, count -= 8) {
        // The register's 32 bits meet the first four bytes, so the last four are looked up as they
        // are. The first byte has seven after it, hence table 7.
        uint32_t head = reg ^ (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
        reg = t[7][head >> 24] ^ t[6][(head >> 16) & 0xFF] ^ t[5][(head >> 8) & 0xFF] ^ t[4][head & 0xFF] ^
              t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (size_t i = 0; i < count; i++) reg = (reg << 8) ^ t[0][(reg >> 24) ^ bytes[i]];
    return reg;
}

Bzip2Status StatusOfLibraryError(int bzResult) {
    switch (bzResult) {
    case BZ_MEM_ERROR: return Bzip2Status::NoMemory;
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC: return Bzip2Status::Corrupt;
    default: return Bzip2Status::Internal;
    }
}

Bzip2Status CompressOneStream(int level, const unsigned char *bytes, size_t count, ByteBuffer &stream,
                              BzMemoryCache *cache) {
    // libbz2's own bound for one buffer: 1% and 600 bytes more than the input.
    size_t room = count + count / 100 + 601;
    if (!stream.reserve(room)) return Bzip2Status::NoMemory;
    bz_stream z = {};
    BzMemoryCache::Attach(cache, &z);
    int result = BZ2_bzCompressInit(&z, level, 0, 0);
    if (result != BZ_OK) return StatusOfLibraryError(result);
    z.next_in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    // libbz2 counts in 32 bits, so count and room must both fit an unsigned.
    z.avail_in = unsigned(count);
    z.next_out = reinterpret_cast<char *>(stream.data());
    z.avail_out = unsigned(room);
    do {
        result = BZ2_bzCompress(&z, BZ_FINISH);
    } while (result == BZ_FINISH_OK && z.avail_out > 0);
    BZ2_bzCompressEnd(&z);
    if (result != BZ_STREAM_END) return result < 0 ? StatusOfLibraryError(result) : Bzip2Status::Internal;
    stream.resize(room - z.avail_out);
    return Bzip2Status::Ok;
}

bool FindSingleBlock(const unsigned char *stream, size_t size, uint64_t *blockBits, uint32_t *crc) {
    const uint64_t firstBlockBit = kHeaderBits;
    const uint64_t minimum = firstBlockBit + kMagicBits + kCrcBits + kEndRecordBits;
    uint64_t total = uint64_t(size) * 8;
    // The minimum of 192 bits also keeps the subtraction in the loop from wrapping.
    if (total < minimum || ReadBits(stream, firstBlockBit, kMagicBits) != kBlockMagic) return false;
    uint32_t blockCrc = uint32_t(ReadBits(stream, firstBlockBit + kMagicBits, kCrcBits));
    // The end record is followed by 0 to 7 zero bits of padding.
    for (unsigned pad = 0; pad < 8; pad++) {
        uint64_t end = total - pad - kEndRecordBits;
        if (end < firstBlockBit + kMagicBits + kCrcBits) break;
        if (ReadBits(stream, end, kMagicBits) != kEndMagic) continue;
        // The combined CRC starts at 0, so after one block it equals that block's CRC.
        if (ReadBits(stream, end + kMagicBits, kCrcBits) != blockCrc) continue;
        if (ReadBits(stream, end + kEndRecordBits, pad) != 0) continue;
        *blockBits = end - firstBlockBit;
        *crc = blockCrc;
        return true;
    }
    return false;
}

} // namespace vxcodec
