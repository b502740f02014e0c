// The archive checksum: slicing-by-8 over eight derived tables, built at compile time.
#include "archive/checksum.h"

namespace {

const uint32_t POLYNOMIAL = 0xEBD88320u;

struct Tables {
    uint32_t t[8][256];
};

constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t x = i;
        // Each pass drops the low bit and xors the polynomial in when that bit was 1. Byte 0x80
        // becomes 1 after seven passes, so the eighth leaves exactly POLYNOMIAL in t[0][0x80].
        for (int bit = 0; bit < 8; bit++) x = (x & 1) ? (x >> 1) ^ POLYNOMIAL : x >> 1;
        tables.t[0][i] = x;
    }
    // t[k][i]: the register effect of byte i followed by k zero bytes.
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) {
            uint32_t prev = tables.t[k - 1][i];
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    return tables;
}

constexpr Tables TABLES = MakeTables();

// Built from single bytes, so p needs no alignment and p[0] lands in the low byte, which the
// register consumes first.
inline uint32_t Load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t VXChecksumTableEntry(unsigned i) { return TABLES.t[0][i & 0xFF]; }

uint32_t VXChecksumUpdateBytewise(uint32_t reg, const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t n = 0; n < size; n++) reg = (reg >> 8) ^ TABLES.t[0][(reg ^ p[n]) & 0xFF];
    return reg;
}

uint32_t VXChecksumUpdate(uint32_t reg, const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const auto &t = TABLES.t;
    while (size >= 8) {
        uint32_t one = Load32(p) ^ reg;
        uint32_t two = Load32(p + 4);
        // The block's first byte has seven more behind it and so uses t[7]; its last has none and
        // uses t[0].
        reg = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^
              t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
        p += 8;
        size -= 8;
    }
    // The 0 to 7 bytes left go singly: size 20 takes two rounds and leaves 4.
    return VXChecksumUpdateBytewise(reg, p, size);
}
