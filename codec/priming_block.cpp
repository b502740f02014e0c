#include "priming_block.h"

#include "bit_writer.h"
#include "bzip2_format.h"

namespace vxcodec {
namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7;
constexpr size_t kMostFiller = 64;
// A block's length follows from its content, so a phase can be missing from all 65 fillers of one
// pattern (about one CRC in 8000 for some phase); each further pattern is another independent try.
constexpr unsigned kFillerPatterns = 4;

// The CRC register before 32 steps of shifting with no input that give reg.
uint32_t UnshiftCrc32(uint32_t reg) {
    for (int step = 0; step < 32; step++)
        reg = (reg & 1) ? ((reg ^ kCrcPolynomial) >> 1) | 0x80000000u : reg >> 1;
    return reg;
}

// filler bytes of the pattern, then 4 bytes chosen so that the whole has the block CRC wanted.
// Feeding 32 bits to the register is xoring them in and shifting 32 times, so the 4 bytes are
// the register that shifts to the wanted one, xored with the register after the filler.
void MakeContent(unsigned pattern, size_t filler, uint32_t wantedCrc, unsigned char *content) {
    for (size_t i = 0; i < filler; i++) content[i] = static_cast<unsigned char>('a' + i * (1 + 2 * pattern) % 23);
    uint32_t afterFiller = UpdateBlockCrc(kCrcStart, content, filler);
    uint32_t forced = UnshiftCrc32(~wantedCrc) ^ afterFiller;
    for (int i = 0; i < 4; i++) content[filler + i] = static_cast<unsigned char>(forced >> (24 - 8 * i));
}

} // namespace

Bzip2Status MakePrimingStart(int level, uint32_t combinedCrc, unsigned phase, ByteBuffer &bytes,
                             size_t *outputLength) {
    unsigned char content[kMostFiller + 4];
    ByteBuffer stream;
    // The block's length in bits depends on its content; some filler gives each phase.
    for (size_t attempt = 0; attempt < kFillerPatterns * (kMostFiller + 1); attempt++) {
        unsigned pattern = unsigned(attempt / (kMostFiller + 1));
        size_t filler = attempt % (kMostFiller + 1);
        MakeContent(pattern, filler, combinedCrc, content);
        // The level does not show in a block; the smallest needs the least memory.
        Bzip2Status status = CompressOneStream(1, content, filler + 4, stream, nullptr);
        if (status != Bzip2Status::Ok) return status;
        uint64_t blockBits = 0;
        uint32_t crc = 0;
        if (!FindSingleBlock(stream.data(), stream.size(), &blockBits, &crc) || crc != combinedCrc)
            return Bzip2Status::Internal;
        if ((kHeaderBits + blockBits) % 8 != phase) continue;
        bytes.clear();
        BitWriter out(bytes);
        if (!PutStreamHeader(out, level) || !out.putBitsFrom(stream.data(), kHeaderBits, blockBits))
            return Bzip2Status::NoMemory;
        *outputLength = filler + 4;
        return Bzip2Status::Ok;
    }
    return Bzip2Status::Internal;
}

} // namespace vxcodec
