// The archive checksum: known values, table entries, pieces, the fast path against the byte loop, and combining.
#include "archive/checksum.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"

#include <gtest/gtest.h>

// The value for no bytes is 0xFFFFFFFF, so a checksum is the bare register with no inversion at
// the end. The tests on pieces and combining depend on this, as they compare registers with
// VXChecksum directly.
TEST(Checksum, KnownValues) {
    EXPECT_EQ(VXChecksum("abc", 3), 0x26384D1Du);
    EXPECT_EQ(VXChecksum("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(VXChecksumTableEntry(0), 0u);
    EXPECT_EQ(VXChecksumTableEntry(1), 0x743BF096u);
    EXPECT_EQ(VXChecksumTableEntry(128), 0xEBD88320u);
    EXPECT_EQ(VXChecksumTableEntry(255), 0x2C16AF8Du);
}

TEST(Checksum, FastPathMatchesByteLoopAtEveryLengthAndAlignment) {
    // Nine consecutive starts cover each offset within an 8-byte word. ASSERT ends the test at the
    // first of the 2673 comparisons that differs.
    std::string data = vxtest::MostlyLetters(300, 7);
    for (size_t start = 0; start < 9; start++)
        for (size_t length = 0; start + length <= data.size(); length++)
            ASSERT_EQ(VXChecksumUpdate(VX_CHECKSUM_START, data.data() + start, length),
                      VXChecksumUpdateBytewise(VX_CHECKSUM_START, data.data() + start, length))
                << "start " << start << " length " << length;
}

// Both methods against the byte loop: every length up to a few folding rounds past the switch-over, at every
// alignment of a 16-byte lane, from the start value and from other registers, and a few large odd sizes.
class ChecksumMethod : public testing::TestWithParam<VXChecksumMethod> {
  protected:
    // The tests name their method outright through VXChecksumUpdateBy, so its availability has to
    // be asked first. A skip here also keeps the test body from running.
    void SetUp() override {
        if (!VXChecksumMethodAvailable(GetParam())) GTEST_SKIP() << "this CPU has no carry-less multiplication";
    }
};

TEST_P(ChecksumMethod, MatchesTheByteLoopAtEveryLengthAlignmentAndRegister) {
    std::string data = vxtest::RandomBytes(1100, 5);
    // Zero shows up a method that assumes the start value; 0x26384D1D is the register after "abc",
    // as met in mid-stream.
    const uint32_t registers[] = {VX_CHECKSUM_START, 0u, 0x26384D1Du};
    for (uint32_t reg : registers)
        for (size_t start = 0; start < 16; start++)
            for (size_t length = 0; start + length <= data.size(); length++)
                ASSERT_EQ(VXChecksumUpdateBy(GetParam(), reg, data.data() + start, length),
                          VXChecksumUpdateBytewise(reg, data.data() + start, length))
                    << "register " << reg << " start " << start << " length " << length;
}

TEST_P(ChecksumMethod, MatchesTheByteLoopOnLargeBuffers) {
    // The longest length is 3 short of the buffer, so that start 3 ends exactly on its last byte.
    std::string data = vxtest::ExecutableLike((3 << 20) + 77, 9);
    for (size_t length : {size_t(65536), size_t(65536 + 63), size_t(1 << 20) + 1, data.size() - 3})
        for (size_t start : {size_t(0), size_t(3)})
            EXPECT_EQ(VXChecksumUpdateBy(GetParam(), VX_CHECKSUM_START, data.data() + start, length),
                      VXChecksumUpdateBytewise(VX_CHECKSUM_START, data.data() + start, length))
                << "start " << start << " length " << length;
    // A zero register stays zero over zero bytes, so this result is known without asking the byte
    // loop.
    std::string zeros(100000, '\0'), ones(100000, '\xFF');
    EXPECT_EQ(VXChecksumUpdateBy(GetParam(), 0u, zeros.data(), zeros.size()), 0u);
    EXPECT_EQ(VXChecksumUpdateBy(GetParam(), VX_CHECKSUM_START, ones.data(), ones.size()),
              VXChecksumUpdateBytewise(VX_CHECKSUM_START, ones.data(), ones.size()));
}

// With the empty prefix the suite keeps its plain name and the lambda's text becomes the suffix,
// as in ChecksumMethod.MatchesTheByteLoopOnLargeBuffers/Folding. GoogleTest needs these suffixes
// to be unique.
INSTANTIATE_TEST_SUITE_P(, ChecksumMethod, testing::Values(VX_CHECKSUM_TABLE, VX_CHECKSUM_FOLDING),
                         [](const testing::TestParamInfo<VXChecksumMethod> &info) {
                             return std::string(info.param == VX_CHECKSUM_TABLE ? "Table" : "Folding");
                         });

TEST(Checksum, PiecesGiveTheWholeBuffersValue) {
    std::string data = vxtest::MostlyLetters(100000, 3);
    uint32_t whole = VXChecksum(data.data(), data.size());
    // The cuts leave a first piece below, at and far above 8 bytes; 99999 leaves a single byte for
    // the second.
    for (size_t cut : {size_t(1), size_t(7), size_t(8), size_t(4095), size_t(65536), size_t(99999)}) {
        uint32_t reg = VXChecksumUpdate(VX_CHECKSUM_START, data.data(), cut);
        reg = VXChecksumUpdate(reg, data.data() + cut, data.size() - cut);
        EXPECT_EQ(reg, whole) << "cut at " << cut;
    }
}

// Combining the registers of A and B, each checked from the start value, gives the register of A||B.
TEST(ChecksumCombine, EqualsTheWholeForEverySplit) {
    struct Split {
        size_t lengthA, lengthB;
    };
    // An empty B must give back A's register and an empty A must give B's, because the register of
    // no bytes is the start value.
    const Split splits[] = {{0, 0},     {0, 1},     {1, 0},       {0, 100},     {100, 0},   {1, 1},
                            {7, 9},     {8, 8},     {3, 4096},    {4095, 1},    {65536, 7}, {1, 65537},
                            {100003, 1 << 20},      {(1 << 20) + 5, 300001},    {2 << 20, 5 << 20}};
    for (const Split &split : splits) {
        std::string data = vxtest::RandomBytes(split.lengthA + split.lengthB, uint32_t(split.lengthB + 1));
        uint32_t whole = VXChecksum(data.data(), data.size());
        uint32_t crcA = VXChecksum(data.data(), split.lengthA);
        // B is checked from the start value and not from crcA, so the combining step has to cancel
        // that start itself; it is told only B's length.
        uint32_t crcB = VXChecksum(data.data() + split.lengthA, split.lengthB);
        EXPECT_EQ(VXChecksumCombine(crcA, crcB, split.lengthB), whole)
            << "A " << split.lengthA << " bytes, B " << split.lengthB << " bytes";
    }
}

TEST(ChecksumCombine, ChainsOverManyPiecesIncludingEmptyOnes) {
    std::string data = vxtest::MostlyLetters(200000, 11);
    // Eleven cuts make ten pieces; each repeated cut (0, 9 and 200000) makes an empty one.
    const size_t cuts[] = {0, 0, 1, 9, 9, 4096, 70000, 70001, 199999, 200000, 200000};
    uint32_t joined = VX_CHECKSUM_START;
    for (size_t i = 0; i + 1 < sizeof cuts / sizeof cuts[0]; i++) {
        size_t length = cuts[i + 1] - cuts[i];
        joined = VXChecksumCombine(joined, VXChecksum(data.data() + cuts[i], length), length);
    }
    EXPECT_EQ(joined, VXChecksum(data.data(), data.size()));
}

namespace {

// The effect of n zero bytes on the register, worked out apart from the code under test: the 32x32 GF(2)
// matrix of one zero byte (its columns are what the byte loop does to each single-bit register), raised to
// the n-th power by squaring.
struct ZeroByteMatrix {
    // column[i] is the image of the register that has only bit i set.
    uint32_t column[32];
};

// The map is linear, so the image of reg is the XOR of the columns of its set bits: 5 gives
// column[0] ^ column[2].
uint32_t Apply(const ZeroByteMatrix &m, uint32_t reg) {
    uint32_t out = 0;
    for (int bit = 0; bit < 32; bit++)
        if (reg & (1u << bit)) out ^= m.column[bit];
    return out;
}

// The result acts like inner followed by outer, built by sending each of inner's columns through
// outer.
ZeroByteMatrix Compose(const ZeroByteMatrix &outer, const ZeroByteMatrix &inner) {
    ZeroByteMatrix m;
    for (int bit = 0; bit < 32; bit++) m.column[bit] = Apply(outer, inner.column[bit]);
    return m;
}

uint32_t ZeroBytesApplied(uint32_t reg, uint64_t n) {
    ZeroByteMatrix power;
    const unsigned char zero = 0;
    for (int bit = 0; bit < 32; bit++) power.column[bit] = VXChecksumUpdateBytewise(1u << bit, &zero, 1);
    // power holds the matrix for 1, 2, 4, 8... zero bytes in turn, and each set bit of n applies
    // one. For n = 5 these are the matrices for 1 and 4. Powers of one matrix commute, so the
    // order does not matter.
    for (; n != 0; n >>= 1) {
        if (n & 1) reg = Apply(power, reg);
        power = Compose(power, power);
    }
    return reg;
}

} // namespace

TEST(ChecksumCombine, LargeLengthsMatchTheZeroByteMatrix) {
    std::string zeros(3000, '\0');
    // The reference is itself checked against the byte loop first, at a length the loop can still
    // run.
    ASSERT_EQ(ZeroBytesApplied(0x12345678u, zeros.size()),
              VXChecksumUpdateBytewise(0x12345678u, zeros.data(), zeros.size()));

    // No buffer could hold most of these. A length cut to 32 bits would turn 2^32 into 0 and 2^32
    // + 1 into 1; the last value sets all 64 bits.
    const uint64_t lengths[] = {1,
                                255,
                                uint64_t(1) << 31,
                                uint64_t(1) << 32,
                                (uint64_t(1) << 32) + 1,
                                5000000000u,
                                (uint64_t(1) << 40) + 7,
                                uint64_t(1) << 63,
                                ~uint64_t(0)};
    const uint32_t registers[][2] = {{0x00000000u, 0xFFFFFFFFu}, {0x26384D1Du, 0x743BF096u}, {0xDEADBEEFu, 0u}};
    // XOR with the start value removes B's own start from A's register; the rest is carried over
    // B's length as zero bytes and XORed with B's register. At length 0 with B's register equal to
    // the start value, this leaves A's register.
    for (uint64_t length : lengths)
        for (const auto &pair : registers)
            EXPECT_EQ(VXChecksumCombine(pair[0], pair[1], length),
                      ZeroBytesApplied(pair[0] ^ VX_CHECKSUM_START, length) ^ pair[1])
                << "length " << length;
}
