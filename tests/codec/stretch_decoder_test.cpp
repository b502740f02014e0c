// The codec's own stretch decoder against libbz2 on the same stretch: the same outcome, and the
// same output where it is a block, for good blocks (randomised ones too), for blocks crafted to break each of libbz2's
// checks, for every cut and every flipped bit of a real block, and for every block of real
// streams at every phase.
#include "codec/bzip2_format.h"
#include "codec/stretch_decode.h"
#include "codec_samples.h"
#include "testsupport/bzip2_reference.h"
#include "testsupport/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using vxcodec::StretchDecoder;
using vxcodec::StretchOutcome;

namespace {

const char *OutcomeName(StretchOutcome outcome) {
    switch (outcome) {
    case StretchOutcome::Decoded: return "Decoded";
    case StretchOutcome::Ambiguous: return "Ambiguous";
    case StretchOutcome::Corrupt: return "Corrupt";
    case StretchOutcome::NoMemory: return "NoMemory";
    case StretchOutcome::Internal: return "Internal";
    case StretchOutcome::Stopped: return "Stopped";
    case StretchOutcome::Abandoned: return "Abandoned";
    }
    return "?";
}

// A stretch as bits, from its block signature on.
using Bits = vxtest::BitString;
const char kFiller = '\xa5';

struct Result {
    StretchOutcome outcome;
    std::string output;
};

struct Collected : vxcodec::StretchOutput {
    std::string bytes;
    bool take(const unsigned char *data, size_t count) override {
        bytes.append(reinterpret_cast<const char *>(data), count);
        return true;
    }
};

Result DecodeWith(int level, const Bits &stretch, unsigned phase, StretchDecoder decoder) {
    std::string placed = stretch.place(phase, kFiller);
    Collected output;
    StretchOutcome outcome =
        vxcodec::DecodeStretch(level, reinterpret_cast<const unsigned char *>(placed.data()), phase,
                               stretch.bits.size(), output, nullptr, nullptr, decoder);
    return {outcome, output.bytes};
}

// Both decoders on the stretch; libbz2's result.
Result Compare(int level, const Bits &stretch, unsigned phase, const std::string &what) {
    Result own = DecodeWith(level, stretch, phase, StretchDecoder::Own);
    Result lib = DecodeWith(level, stretch, phase, StretchDecoder::Libbz2);
    EXPECT_EQ(OutcomeName(own.outcome), std::string(OutcomeName(lib.outcome))) << what;
    // The output of a stretch that is not a block goes nowhere; how much of it libbz2 hands on
    // before it fails depends on its output chunks.
    if (lib.outcome == StretchOutcome::Decoded) {
        EXPECT_TRUE(own.output == lib.output) << what << ": own gave " << own.output.size() << " bytes, libbz2 "
                                              << lib.output.size();
    }
    return lib;
}

uint32_t CrcOf(const std::string &bytes) {
    return vxcodec::FinishBlockCrc(
        vxcodec::UpdateBlockCrc(vxcodec::kCrcStart, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
}

// A block written field by field, coded with group 0's table alone, so that each of libbz2's
// checks can be broken on its own.
struct Crafted {
    int level = 1;
    bool crcFromOutput = true;  // the CRC of what libbz2 outputs, so that only the broken rule fails
    uint32_t crc = 0;
    bool randomised = false;
    uint32_t origin = 0;
    std::vector<int> used = {'A'};
    unsigned groups = 2;
    int selectors = -1;                // -1: one per 50 symbols
    std::vector<unsigned> selectorMtf; // unary values of the first selectors; the rest 0
    std::vector<int> lengths;          // group 0's code lengths (all groups the same); empty: all 2
    std::function<void(Bits &)> writeLengths;  // instead of the lengths
    std::vector<int> symbols;          // RUNA 0, RUNB 1, bytes' MTF index + 1, end of block last
    bool endOfBlock = true;
    std::vector<bool> rawSymbols;      // bits instead of the symbols
    Bits after;                        // bits after the block in the stretch
};

int Alphabet(const Crafted &c) { return int(c.used.size()) + 2; }

Bits Write(const Crafted &c, uint32_t crc) {
    Bits b;
    b.put(vxcodec::kBlockMagic, 48);
    b.put(crc, 32);
    b.put(c.randomised, 1);
    b.put(c.origin, 24);
    bool ranges[16] = {};
    for (int byte : c.used) ranges[byte / 16] = true;
    for (bool r : ranges) b.put(r, 1);
    for (int range = 0; range < 16; range++) {
        if (!ranges[range]) continue;
        for (int i = 0; i < 16; i++)
            b.put(std::find(c.used.begin(), c.used.end(), range * 16 + i) != c.used.end(), 1);
    }
    b.put(c.groups, 3);
    std::vector<int> symbols = c.symbols;
    if (c.endOfBlock) symbols.push_back(Alphabet(c) - 1);
    int selectors = c.selectors >= 0 ? c.selectors : int((symbols.size() + 49) / 50);
    b.put(unsigned(selectors), 15);
    for (int i = 0; i < selectors; i++) {
        unsigned j = size_t(i) < c.selectorMtf.size() ? c.selectorMtf[size_t(i)] : 0;
        for (unsigned k = 0; k < j; k++) b.put(1, 1);
        b.put(0, 1);
    }
    std::vector<int> lengths = c.lengths.empty() ? std::vector<int>(size_t(Alphabet(c)), 2) : c.lengths;
    for (unsigned t = 0; t < c.groups && t < 8; t++) {
        if (c.writeLengths) {
            c.writeLengths(b);
            continue;
        }
        int current = lengths[0];
        b.put(unsigned(current), 5);
        for (int length : lengths) {
            while (current != length) {
                b.put(1, 1);
                b.put(current > length, 1);
                current += current > length ? -1 : 1;
            }
            b.put(0, 1);
        }
    }
    if (!c.rawSymbols.empty()) {
        b.bits.insert(b.bits.end(), c.rawSymbols.begin(), c.rawSymbols.end());
    } else {
        // Canonical codes as bzip2 assigns them: by length, then by symbol.
        std::vector<uint32_t> codes(lengths.size());
        uint32_t next = 0;
        for (int length = 1; length <= 20; length++) {
            for (size_t s = 0; s < lengths.size(); s++)
                if (lengths[s] == length) codes[s] = next++;
            next <<= 1;
        }
        for (int s : symbols) b.put(codes[size_t(s)], unsigned(lengths[size_t(s)]));
    }
    b.append(c.after);
    return b;
}

Bits Build(const Crafted &c) {
    if (!c.crcFromOutput) return Write(c, c.crc);
    // libbz2 hands on a block's bytes before it checks the CRC.
    Result first = DecodeWith(c.level, Write(c, 0), 0, StretchDecoder::Libbz2);
    return Write(c, CrcOf(first.output));
}

struct CraftedCase {
    const char *name;
    std::function<void(Crafted &)> make;
    StretchOutcome expected;
};

// Three bytes 'A': RUNA twice (1 + 2).
const std::vector<int> kThree = {0, 0};

const CraftedCase kCraftedCases[] = {
    {"Good", [](Crafted &c) { c.symbols = kThree; }, StretchOutcome::Decoded},
    {"GoodAtLevel9", [](Crafted &c) { c.symbols = kThree, c.level = 9; }, StretchOutcome::Decoded},
    {"WrongCrc", [](Crafted &c) { c.symbols = kThree, c.crcFromOutput = false, c.crc = 1; }, StretchOutcome::Corrupt},
    {"Randomised", [](Crafted &c) { c.symbols = kThree, c.randomised = true; }, StretchOutcome::Decoded},
    {"RandomisedLongRuns",
     [](Crafted &c) {
         c.used = {'A', 'B'}, c.randomised = true;
         for (int i = 0; i < 400; i++) c.symbols.push_back(i % 3 == 0 ? 2 : i % 2);
     },
     StretchOutcome::Decoded},
    {"OriginPastTheLevelsBlocks",
     [](Crafted &c) { c.symbols = kThree, c.origin = 10 + 100000 + 1; }, StretchOutcome::Corrupt},
    {"OriginAtTheLevelsLimit", [](Crafted &c) { c.symbols = kThree, c.origin = 10 + 100000; }, StretchOutcome::Corrupt},
    {"OriginPastTheBlock", [](Crafted &c) { c.symbols = kThree, c.origin = 3; }, StretchOutcome::Corrupt},
    {"NoBytesInUse", [](Crafted &c) { c.used.clear(), c.symbols = {}; }, StretchOutcome::Corrupt},
    {"NoGroups", [](Crafted &c) { c.symbols = kThree, c.groups = 0; }, StretchOutcome::Corrupt},
    {"OneGroup", [](Crafted &c) { c.symbols = kThree, c.groups = 1; }, StretchOutcome::Corrupt},
    {"SixGroups", [](Crafted &c) { c.symbols = kThree, c.groups = 6; }, StretchOutcome::Decoded},
    {"SevenGroups", [](Crafted &c) { c.symbols = kThree, c.groups = 7; }, StretchOutcome::Corrupt},
    {"NoSelectors", [](Crafted &c) { c.symbols = kThree, c.selectors = 0; }, StretchOutcome::Corrupt},
    {"SelectorPastTheGroups", [](Crafted &c) { c.symbols = kThree, c.selectorMtf = {2}; }, StretchOutcome::Corrupt},
    {"SelectorOfTheLastGroup",
     [](Crafted &c) { c.symbols = kThree, c.groups = 3, c.selectorMtf = {2}; }, StretchOutcome::Decoded},
    {"MoreSelectorsThanAnyBlockNeeds", [](Crafted &c) { c.symbols = kThree, c.selectors = 18002; },
     StretchOutcome::Decoded},
    {"SelectorsPastTheMostAreReadAndIgnored", [](Crafted &c) { c.symbols = kThree, c.selectors = 18003 + 500; },
     StretchOutcome::Decoded},
    {"IgnoredSelectorPastTheGroups",
     [](Crafted &c) {
         c.symbols = kThree, c.selectors = 18010;
         c.selectorMtf.assign(18005, 0);
         c.selectorMtf.push_back(5);
     },
     StretchOutcome::Corrupt},
    {"SelectorsRunOut",
     [](Crafted &c) {
         c.used = {'A', 'B'}, c.selectors = 1;
         c.symbols.assign(60, 2);
     },
     StretchOutcome::Corrupt},
    {"CodeLengthZero", [](Crafted &c) { c.symbols = kThree, c.writeLengths = [](Bits &b) { b.put(0, 5); }; },
     StretchOutcome::Corrupt},
    {"CodeLengthTwentyOne",
     [](Crafted &c) {
         c.symbols = kThree;
         c.writeLengths = [](Bits &b) {
             b.put(20, 5);
             b.put(0b10, 2);  // +1
         };
     },
     StretchOutcome::Corrupt},
    {"CodeLengthStartPastTwenty", [](Crafted &c) { c.symbols = kThree, c.writeLengths = [](Bits &b) { b.put(25, 5); }; },
     StretchOutcome::Corrupt},
    {"CodeLengthDownToZero",
     [](Crafted &c) {
         c.symbols = kThree;
         c.writeLengths = [](Bits &b) {
             b.put(1, 5);
             b.put(0b11, 2);  // -1
         };
     },
     StretchOutcome::Corrupt},
    {"LongestCodes", [](Crafted &c) { c.symbols = kThree, c.lengths = {20, 20, 20}; }, StretchOutcome::Decoded},
    {"CodeThatDecodesToNothing",
     [](Crafted &c) {
         c.lengths = {20, 20, 20};
         c.rawSymbols.assign(30, true);
     },
     StretchOutcome::Corrupt},
    {"OversubscribedCode", [](Crafted &c) { c.symbols = {0, 0}, c.lengths = {1, 1, 1}; }, StretchOutcome::Ambiguous},
    {"IncompleteCode", [](Crafted &c) { c.symbols = kThree, c.lengths = {3, 3, 3}; }, StretchOutcome::Decoded},
    {"MixedLengthsPastTheTable",
     [](Crafted &c) {
         c.used = {'A', 'B', 'C'};
         c.lengths = {1, 2, 15, 16, 16};
         for (int i = 0; i < 200; i++) c.symbols.push_back(i % 7 == 0 ? 3 : i % 5 == 0 ? 2 : i % 2);
     },
     StretchOutcome::Decoded},
    {"BlockLongerThanTheLevelAllows",
     [](Crafted &c) { c.symbols.assign(17, 1); }, StretchOutcome::Corrupt},  // 2 * (2^17 - 1) bytes
    {"BlockAsLongAsTheLevelAllows",
     [](Crafted &c) {
         // 100000 in bijective base 2, RUNA 1 and RUNB 2, lowest digit first.
         for (unsigned n = 100000; n > 0; n = (n - 1) / 2) c.symbols.push_back(n % 2 ? 0 : 1);
         c.used = {'A', 'B'};
         c.symbols.push_back(2);  // one more byte after them: one too many
     },
     StretchOutcome::Corrupt},
    {"RunTooLong", [](Crafted &c) { c.symbols.assign(22, 0); }, StretchOutcome::Corrupt},
    {"EndOfBlockMissing", [](Crafted &c) { c.symbols = kThree, c.endOfBlock = false; }, StretchOutcome::Ambiguous},
    {"EndsInARunOfFourWithoutItsCount", [](Crafted &c) { c.symbols = {1, 0}; }, StretchOutcome::Corrupt},
    {"RunOfFourAndItsCount",
     [](Crafted &c) {
         c.used = {3, 'A'};
         c.symbols = {2, 1, 0};  // 'A' to the front, then four more: a run of four and its count, 'A'
     },
     StretchOutcome::Decoded},
    {"TwoBlocksInOneStretch",
     [](Crafted &c) {
         c.symbols = kThree;
         Crafted second;
         second.symbols = kThree;
         c.after = Build(second);
     },
     StretchOutcome::Ambiguous},
    {"EndRecordInsideTheStretch",
     [](Crafted &c) {
         c.symbols = kThree;
         c.after.put(vxcodec::kEndMagic, 48);
         c.after.put(0, 32);
         c.after.put(0xFFFF, 16);
     },
     StretchOutcome::Corrupt},
    {"BitsAfterTheBlock",
     [](Crafted &c) {
         c.symbols = kThree;
         c.after.put(0x5A5A, 16);
     },
     StretchOutcome::Corrupt},
    {"ABitAfterTheBlock",
     [](Crafted &c) {
         c.symbols = kThree;
         c.after.put(1, 1);
     },
     StretchOutcome::Ambiguous},
};

class CraftedBlocks : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedBlocks, OwnDecoderGivesLibbz2sOutcome) {
    const CraftedCase &test = GetParam();
    Crafted c;
    test.make(c);
    Bits stretch = Build(c);
    // A failure within the block's last byte is ambiguous (it may have read a false signature's
    // bits); bits after the block put it within the stretch's own bytes. The block must fail
    // without them too.
    if (test.expected == StretchOutcome::Corrupt) {
        Result alone = Compare(c.level, stretch, 0, std::string(test.name) + " alone");
        EXPECT_NE(OutcomeName(alone.outcome), std::string("Decoded"));
        stretch.put(0x5A5A, 16);
    }
    for (unsigned phase = 0; phase < 8; phase++) {
        Result lib = Compare(c.level, stretch, phase, std::string(test.name) + " at phase " + std::to_string(phase));
        if (phase == 0) {
            EXPECT_EQ(OutcomeName(lib.outcome), std::string(OutcomeName(test.expected)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, CraftedBlocks, ::testing::ValuesIn(kCraftedCases), vxtest::CaseName<CraftedCase>);

// The one block of a small libbz2 stream of input.
Bits RealBlock(const std::string &input, int level) {
    std::string stream = vxtest::Libbz2Compress(input, level);
    uint64_t bits = 0;
    uint32_t crc = 0;
    EXPECT_TRUE(vxcodec::FindSingleBlock(reinterpret_cast<const unsigned char *>(stream.data()), stream.size(), &bits,
                                         &crc));
    Bits block;
    block.putFrom(reinterpret_cast<const unsigned char *>(stream.data()), 32, bits);
    return block;
}

TEST(OwnStretchDecoder, EveryCutOfARealBlockEndsAsWithLibbz2) {
    Bits block = RealBlock(codectest::TextLike(3000, 5), 1);
    ASSERT_GT(block.bits.size(), 200u);
    for (size_t cut = 121; cut <= block.bits.size() + 9; cut++) {
        Bits stretch = block;
        stretch.bits.resize(cut, true);
        Compare(1, stretch, unsigned(cut % 8), "cut at " + std::to_string(cut));
        if (HasFailure()) return;
    }
}

TEST(OwnStretchDecoder, EveryFlippedBitOfARealBlockEndsAsWithLibbz2) {
    Bits block = RealBlock(codectest::TextLike(1500, 9) + std::string(300, 'x') + codectest::RandomBytes(200, 3), 2);
    for (size_t bit = 80; bit < block.bits.size(); bit++) {
        Bits stretch = block;
        stretch.bits[bit] = !stretch.bits[bit];
        Compare(2, stretch, unsigned(bit % 8), "bit " + std::to_string(bit) + " flipped");
        if (HasFailure()) return;
    }
}

TEST(OwnStretchDecoder, RandomisedRealBlockGivesLibbz2sBytes) {
    Bits block = RealBlock(codectest::TextLike(20000, 4) + std::string(5000, '\0'), 9);
    block.bits[80] = true;
    Result first = DecodeWith(9, block, 0, StretchDecoder::Libbz2);
    uint32_t crc = CrcOf(first.output);
    for (unsigned i = 0; i < 32; i++) block.bits[48 + i] = (crc >> (31 - i)) & 1;
    Result lib = Compare(9, block, 3, "randomised");
    EXPECT_EQ(OutcomeName(lib.outcome), std::string("Decoded"));
    EXPECT_GT(lib.output.size(), 20000u);
}

// The block's array starts at 16 Ki entries and grows for a block that needs more: blocks of one
// entry per byte on both sides of that size, and runs that cross it.
TEST(OwnStretchDecoder, BlocksAroundTheArraysFirstSizeGiveLibbz2sBytes) {
    auto noRuns = [](size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++) bytes[i] = char(i * 7 % 251);
        return bytes;
    };
    auto twoLetters = [](size_t size) {
        std::string bytes;
        while (bytes.size() < size) bytes += "ab";
        return bytes.substr(0, size);
    };
    const struct {
        std::string input;
        int level;
    } cases[] = {{noRuns(16383), 1}, {noRuns(16384), 1}, {noRuns(16385), 1}, {noRuns(99000), 1},
                 {twoLetters(16385), 1}, {twoLetters(40000), 1}, {twoLetters(190000), 2}};
    for (const auto &c : cases) {
        std::string what = std::to_string(c.input.size()) + " bytes at level " + std::to_string(c.level);
        Result lib = Compare(c.level, RealBlock(c.input, c.level), 5, what);
        EXPECT_EQ(OutcomeName(lib.outcome), std::string("Decoded")) << what;
        EXPECT_TRUE(lib.output == c.input) << what;
    }
}

TEST(OwnStretchDecoder, EveryBlockOfRealStreamsAtEveryPhase) {
    const std::string inputs[] = {codectest::TextLike(1200000, 2), codectest::RandomBytes(300000, 6),
                                  codectest::Runs(2000000, 8), codectest::RunsOfFour(500000)};
    const int levels[] = {1, 4, 7, 9};
    for (size_t n = 0; n < 4; n++) {
        const std::string &input = inputs[n];
        int level = levels[n];
        std::string stream = vxtest::Libbz2Compress(input, level);
        std::vector<uint64_t> starts = codectest::BlockStarts(stream);
        starts.push_back(codectest::EndRecordStart(stream));
        std::string whole;
        for (size_t i = 0; i + 1 < starts.size(); i++) {
            Bits stretch;
            stretch.putFrom(reinterpret_cast<const unsigned char *>(stream.data()), starts[i], starts[i + 1] - starts[i]);
            Result lib = Compare(level, stretch, unsigned(i % 8), "block " + std::to_string(i));
            EXPECT_EQ(OutcomeName(lib.outcome), std::string("Decoded"));
            whole += lib.output;
        }
        EXPECT_TRUE(whole == input);
    }
}

} // namespace
