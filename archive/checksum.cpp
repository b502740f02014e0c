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

// Polynomials below 32 degrees in the register's own (reflected) order: bit 31 holds x^0, bit 0 holds x^31.
const uint32_t X_TO_THE_0 = 0x80000000u;

// a * b mod P. Shifting b right once multiplies it by x; P's x^32 term folds back in as POLYNOMIAL.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (int degree = 0; degree < 32; degree++) {
        if (a & (X_TO_THE_0 >> degree)) product ^= b;
        b = (b & 1) ? (b >> 1) ^ POLYNOMIAL : b >> 1;
    }
    return product;
}

// squares[k] = x^(8 * 2^k) mod P: the effect of 2^k zero bytes, for every bit of a 64-bit length.
struct ZeroByteSquares {
    uint32_t squares[64];
};

constexpr ZeroByteSquares MakeZeroByteSquares() {
    ZeroByteSquares table{};
    uint32_t power = X_TO_THE_0 >> 8; // x^8: one zero byte
    for (int k = 0; k < 64; k++) {
        table.squares[k] = power;
        power = MultiplyModP(power, power);
    }
    return table;
}

constexpr ZeroByteSquares ZERO_BYTE_SQUARES = MakeZeroByteSquares();

// x^(8 * bytes) mod P, by the binary digits of bytes.
uint32_t ZeroBytesEffect(uint64_t bytes) {
    uint32_t power = X_TO_THE_0;
    for (int k = 0; bytes != 0; k++, bytes >>= 1)
        if (bytes & 1) power = MultiplyModP(power, ZERO_BYTE_SQUARES.squares[k]);
    return power;
}

inline uint32_t Load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t VXChecksumCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    return MultiplyModP(ZeroBytesEffect(lengthB), crcA ^ VX_CHECKSUM_START) ^ crcB;
}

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
        reg = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^
              t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
        p += 8;
        size -= 8;
    }
    return VXChecksumUpdateBytewise(reg, p, size);
}
