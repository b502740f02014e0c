// The archive checksum: carry-less-multiply folding where the CPU has it, else slicing-by-8 over eight
// derived tables; every constant is worked out at compile time from the polynomial.
#include "archive/checksum.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VX_CHECKSUM_HAS_FOLDING 1
#endif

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

// Polynomials below 32 degrees in the register's own (reflected) order: bit 31 holds x^0, bit 0 holds x^31.
const uint32_t X_TO_THE_0 = 0x80000000u;

// b * x mod P: one shift right; P's x^32 term folds back in as POLYNOMIAL.
constexpr uint32_t TimesX(uint32_t b) { return (b & 1) ? (b >> 1) ^ POLYNOMIAL : b >> 1; }

// a * b mod P.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (int degree = 0; degree < 32; degree++) {
        if (a & (X_TO_THE_0 >> degree)) product ^= b;
        b = TimesX(b);
    }
    return product;
}

// x^n mod P, for the few small n of the folding constants.
constexpr uint32_t XToThe(unsigned n) {
    uint32_t power = X_TO_THE_0;
    while (n-- > 0) power = TimesX(power);
    return power;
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

// Built from single bytes, so p needs no alignment and p[0] lands in the low byte, which the
// register consumes first.
inline uint32_t Load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t UpdateByTable(uint32_t reg, const uint8_t *p, size_t size) {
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

#ifdef VX_CHECKSUM_HAS_FOLDING
// Carry-less-multiply folding. Sixteen data bytes loaded little-endian into a 128-bit lane are, in the
// register's reflected order widened, the polynomial whose coefficient of x^(127-j) is bit j. A lane
// X = H*x^64 + L (H its low 64 bits, L its high 64) moves D bits further on as X*x^D = H*x^(D+64) + L*x^D
// mod P: two carry-less products of a 64-bit half with a 32-bit constant, which fit the lane, XORed into the
// lane D bits on. In this order a product of two 64-bit halves comes out one degree short (bit k holds x^(126-k)) and
// a 32-bit constant in the low half of a 64-bit lane stands for itself times x^32, so the constant for
// x^e is x^(e-33) mod P. Four lanes fold 64 bytes at a time (D = 512), then into one (D = 128).
// The start register is XORed into the first four bytes, as the table form does; the last lane is then
// congruent to all the data, and a register started at 0 depends only on the data modulo P, so the table
// turns the lane's sixteen bytes into the register.
const size_t FOLDING_MIN_SIZE = 128; // at least one fold of all four lanes; below it the table form
const size_t LANES = 4;

struct FoldBy {
    uint64_t high; // multiplies H, the lane's low 64 bits: x^(D+64-33) mod P
    uint64_t low;  // multiplies L, the lane's high 64 bits: x^(D-33) mod P
};
constexpr FoldBy FoldingConstants(unsigned bits) { return {XToThe(bits + 64 - 33), XToThe(bits - 33)}; }
constexpr FoldBy FOLD_FOUR_LANES = FoldingConstants(LANES * 128);
constexpr FoldBy FOLD_ONE_LANE = FoldingConstants(128);

__attribute__((target("sse2,pclmul"))) inline __m128i Load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// lane moved on by the constants' distance, XORed into the lane found there.
__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i lane, __m128i by, __m128i there) {
    __m128i high = _mm_clmulepi64_si128(lane, by, 0x00);
    __m128i low = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), there);
}

// size >= FOLDING_MIN_SIZE.
__attribute__((target("sse2,pclmul"))) uint32_t UpdateByFolding(uint32_t reg, const uint8_t *p, size_t size) {
    const __m128i byFour = _mm_set_epi64x(int64_t(FOLD_FOUR_LANES.low), int64_t(FOLD_FOUR_LANES.high));
    const __m128i byOne = _mm_set_epi64x(int64_t(FOLD_ONE_LANE.low), int64_t(FOLD_ONE_LANE.high));
    __m128i lane[LANES];
    for (size_t i = 0; i < LANES; i++) lane[i] = Load(p + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(int32_t(reg)));
    p += 16 * LANES;
    size -= 16 * LANES;
    for (; size >= 16 * LANES; p += 16 * LANES, size -= 16 * LANES)
        for (size_t i = 0; i < LANES; i++) lane[i] = Fold(lane[i], byFour, Load(p + 16 * i));
    __m128i last = lane[0];
    for (size_t i = 1; i < LANES; i++) last = Fold(last, byOne, lane[i]);
    for (; size >= 16; p += 16, size -= 16) last = Fold(last, byOne, Load(p));
    uint8_t lastBytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lastBytes), last);
    return UpdateByTable(UpdateByTable(0, lastBytes, sizeof lastBytes), p, size);
}

bool CpuCanFold() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("pclmul");
}
#endif

} // namespace

bool VXChecksumMethodAvailable(VXChecksumMethod method) {
    switch (method) {
    case VX_CHECKSUM_TABLE: return true;
    case VX_CHECKSUM_FOLDING:
#ifdef VX_CHECKSUM_HAS_FOLDING
        return CpuCanFold();
#else
        return false;
#endif
    }
    return false;
}

uint32_t VXChecksumUpdateBy(VXChecksumMethod method, uint32_t reg, const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
#ifdef VX_CHECKSUM_HAS_FOLDING
    if (method == VX_CHECKSUM_FOLDING && size >= FOLDING_MIN_SIZE && CpuCanFold())
        return UpdateByFolding(reg, p, size);
#endif
    (void)method;
    return UpdateByTable(reg, p, size);
}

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
    return VXChecksumUpdateBy(VX_CHECKSUM_FOLDING, reg, data, size);
}
