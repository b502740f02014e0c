// The archive checksum: known values, table entries, pieces, and the fast path against the byte loop.
#include "archive/checksum.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"

#include <gtest/gtest.h>

// The empty buffer gives 0xFFFFFFFF rather than 0: the register comes back as it stands, with no
// inversion at the end.
TEST(Checksum, KnownValues) {
    EXPECT_EQ(VXChecksum("abc", 3), 0x26384D1Du);
    EXPECT_EQ(VXChecksum("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(VXChecksumTableEntry(0), 0u);
    EXPECT_EQ(VXChecksumTableEntry(1), 0x743BF096u);
    EXPECT_EQ(VXChecksumTableEntry(128), 0xEBD88320u);
    EXPECT_EQ(VXChecksumTableEntry(255), 0x2C16AF8Du);
}

// Starts 0 to 8 cover each alignment within eight bytes and one step beyond, and lengths run from
// 0 to what is left of the 300 bytes, so short heads and tails are met in all combinations.
TEST(Checksum, FastPathMatchesByteLoopAtEveryLengthAndAlignment) {
    std::string data = vxtest::MostlyLetters(300, 7);
    for (size_t start = 0; start < 9; start++)
        for (size_t length = 0; start + length <= data.size(); length++)
            ASSERT_EQ(VXChecksumUpdate(VX_CHECKSUM_START, data.data() + start, length),
                      VXChecksumUpdateBytewise(VX_CHECKSUM_START, data.data() + start, length))
                << "start " << start << " length " << length;
}

TEST(Checksum, PiecesGiveTheWholeBuffersValue) {
    std::string data = vxtest::MostlyLetters(100000, 3);
    uint32_t whole = VXChecksum(data.data(), data.size());
    // The cuts lie around 8, 4096 and 64 KiB; 1 and 99999 leave a single byte on one side.
    for (size_t cut : {size_t(1), size_t(7), size_t(8), size_t(4095), size_t(65536), size_t(99999)}) {
        uint32_t reg = VXChecksumUpdate(VX_CHECKSUM_START, data.data(), cut);
        reg = VXChecksumUpdate(reg, data.data() + cut, data.size() - cut);
        EXPECT_EQ(reg, whole) << "cut at " << cut;
    }
}
