#include "signature_scanner.h"

#include "bit_writer.h"
#include "bzip2_format.h"

#include <array>

namespace vxcodec {
namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;

// For each value of the two bytes after a signature's first byte, the phases (bit k for a
// signature starting k bits into that first byte) at which they are the signature's bits 8-k to
// 23-k.
const std::array<uint8_t, 65536> &PhaseTable() {
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> phases{};
        for (uint64_t magic : {kBlockMagic, kEndMagic})
            for (unsigned k = 0; k < 8; k++) phases[(magic >> (24 + k)) & 0xFFFF] |= uint8_t(1u << k);
        return phases;
    }();
    return table;
}

inline uint64_t LoadBigEndian64(const unsigned char *bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; i++) value = value << 8 | bytes[i];
    return value;
}

inline Signature Classify(uint64_t bits48) {
    if (bits48 == kBlockMagic) return Signature::Block;
    if (bits48 == kEndMagic) return Signature::End;
    return Signature::None;
}

} // namespace

Signature SignatureAt(const unsigned char *bytes, uint64_t bit) { return Classify(ReadBits(bytes, bit, 48)); }

bool FindSignature(const unsigned char *bytes, size_t size, uint64_t fromBit, uint64_t *bit, Signature *kind) {
    if (size < 8) return false;
    const std::array<uint8_t, 65536> &table = PhaseTable();
    size_t last = size - 8;
    for (size_t i = size_t(fromBit / 8); i <= last; i++) {
        unsigned phases = table[unsigned(bytes[i + 1]) << 8 | bytes[i + 2]];
        if (phases == 0) continue;
        uint64_t window = LoadBigEndian64(bytes + i);
        for (unsigned k = 0; k < 8; k++) {
            if (!(phases & (1u << k))) continue;
            uint64_t position = uint64_t(i) * 8 + k;
            if (position < fromBit) continue;
            Signature found = Classify((window >> (16 - k)) & kMask48);
            if (found == Signature::None) continue;
            *bit = position;
            *kind = found;
            return true;
        }
    }
    return false;
}

} // namespace vxcodec
