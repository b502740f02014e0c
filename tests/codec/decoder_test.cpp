// The block-parallel decoder: libbz2's output and libbz2's kind of error for every thread count,
// read size and false signature position; damage never passes as output.
#include "codec_samples.h"
#include "testsupport/case_name.h"

#include <gtest/gtest.h>

#include <thread>

using codectest::Decode;
using codectest::DecodeCase;
using codectest::Decoded;
using codectest::Reference;
using vxcodec::Bzip2Status;

namespace {

// Runs each stream through the block decoder and compares the status, output and counts it reports
// with libbz2's result on the same bytes, and with block positions read from the stream itself.
// Most tests repeat this for the thread counts here, with one thread as the plain case. False
// boundaries are handed to the decoder through DecodeCase and leave the stream intact, while
// damage is done to a copy of the bytes. Many tests share the one stream that FourBlocks builds,
// so they must not change it. Later tests cover size limits, failing callbacks and decoders
// running side by side.
const unsigned kJobCounts[] = {1, 2, 7};

// An empty part is a prefix of anything, so a decode that fails before it gives any output passes.
// The tests therefore check the status as well.
bool IsPrefix(const std::string &part, const std::string &whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

struct StreamCase {
    const char *name;
    // A function rather than a string, so the compression runs inside the test that needs it and
    // not while the table is initialised.
    std::string (*stream)();
};

const StreamCase kStreamCases[] = {
    {"Bzip2Level1Text", [] { return codectest::Bzip2Program(codectest::TextLike(450000, 11), 1); }},
    {"Bzip2Level9Text", [] { return codectest::Bzip2Program(codectest::TextLike(2000000, 12), 9); }},
    // Blocks that decode to far more than a block's worth (held back, then decoded twice).
    {"Bzip2LongRuns",
     [] {
         return codectest::Bzip2Program(
             codectest::Runs(8 << 20, 0) + codectest::TextLike(300000, 13) + codectest::Runs(5 << 20, 'a'), 9);
     }},
    {"Bzip2RandomBytes", [] { return codectest::Bzip2Program(codectest::RandomBytes(1200000, 14), 9); }},
    {"Bzip2EmptyFile", [] { return codectest::Bzip2Program("", 9); }},
    {"Bzip2ShorterThanABlock", [] { return codectest::Bzip2Program(codectest::TextLike(3000, 15), 9); }},
    {"Libbz2Level1RandomBytes", [] { return vxtest::Libbz2Compress(codectest::RandomBytes(350000, 16), 1); }},
    {"BlockEncoderStream", [] { return codectest::Encode(codectest::TextLike(600000, 17), 1, 3).stream; }},
};

class DecoderStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecoderStreams, GiveLibbz2sOutputBlockByBlock) {
    std::string stream = GetParam().stream();
    Reference reference = codectest::LibDecode(stream);
    // Without this, a sample that libbz2 itself rejects would let the comparisons below run
    // against a partial output.
    ASSERT_EQ(reference.status, Bzip2Status::Ok);
    size_t blocks = codectest::BlockStarts(stream).size();
    for (unsigned jobs : kJobCounts) {
        // Reads of odd sizes put signatures across read boundaries at every position.
        for (size_t readSize : {size_t(1) << 20, size_t(4099), size_t(61)}) {
            DecodeCase how;
            how.jobs = jobs;
            how.readSize = readSize;
            Decoded decoded = Decode(stream, how);
            SCOPED_TRACE(::testing::Message() << jobs << " jobs, reads of " << readSize);
            EXPECT_EQ(decoded.result.status, Bzip2Status::Ok);
            EXPECT_TRUE(decoded.output == reference.output);
            EXPECT_EQ(decoded.result.bytesIn, stream.size());
            EXPECT_EQ(decoded.result.bytesOut, reference.output.size());
            EXPECT_EQ(decoded.result.blocks, blocks);
            // Matching output alone could also come from rejoined stretches or from the one-stream
            // fallback. No merges and no whole-stream decode show that the plain block path
            // produced it.
            EXPECT_EQ(decoded.result.merges, 0u);
            EXPECT_FALSE(decoded.result.wholeStreamDecode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderStreams, ::testing::ValuesIn(kStreamCases), vxtest::CaseName<StreamCase>);

// A stream of several blocks at level 1, and where its blocks and end record start.
struct Layout {
    std::string stream;
    Reference reference;
    // Bit positions, not byte offsets, since bzip2 blocks start at any bit. Divide by 8 for the
    // byte, and take the remainder for the phase within it.
    std::vector<uint64_t> blocks;
    uint64_t end = 0;
    // Halfway between this block's start and the next one's, or the end record's for the last
    // block. Starts at bits 32 and 800032 give 400032, well inside the coded data and far from
    // either signature. The index must be below blocks.size(), as it is used unchecked.
    uint64_t middleOf(size_t block) const {
        uint64_t next = block + 1 < blocks.size() ? blocks[block + 1] : end;
        return (blocks[block] + next) / 2;
    }
};

// Built on the first call and then shared by the tests in this process, hence the const reference.
// A level 1 block takes just under 100000 bytes after the run-length stage, so 380000 bytes of
// text need four blocks. The case with a false boundary in every block expects exactly four merges
// and so depends on that count.
const Layout &FourBlocks() {
    static const Layout layout = [] {
        Layout made;
        made.stream = codectest::Bzip2Program(codectest::TextLike(380000, 21), 1);
        made.reference = codectest::LibDecode(made.stream);
        made.blocks = codectest::BlockStarts(made.stream);
        made.end = codectest::EndRecordStart(made.stream);
        return made;
    }();
    return layout;
}

struct FalseBoundaryCase {
    const char *name;
    // Gives the bit positions at which the decoder is to believe it found a signature. It takes
    // the layout because the positions depend on where this stream's blocks really lie.
    std::vector<uint64_t> (*positions)(const Layout &);
    unsigned merges;   // stretches joined again
    bool wholeStream;  // more false signatures in one block than joins are tried
};

// Each false boundary inside a block cuts off one more stretch, and each join removes one. So one
// position costs one merge, two in a block cost two, and one in each of four blocks costs four. A
// position in the end record splits no block and costs none. Eight in one block are too many:
// three joins are made and then the rest is decoded as one stream.
const FalseBoundaryCase kFalseBoundaryCases[] = {
    {"InTheMiddleOfTheFirstBlock", [](const Layout &l) { return std::vector<uint64_t>{l.middleOf(0)}; }, 1, false},
    {"OneBitAfterABlockSignature", [](const Layout &l) { return std::vector<uint64_t>{l.blocks[1] + 1}; }, 1, false},
    {"OneBitBeforeABlockSignature", [](const Layout &l) { return std::vector<uint64_t>{l.blocks[2] - 1}; }, 1, false},
    {"OverlappingABlockSignature", [](const Layout &l) { return std::vector<uint64_t>{l.blocks[2] - 40}; }, 1, false},
    {"InTheLastBlock", [](const Layout &l) { return std::vector<uint64_t>{l.middleOf(l.blocks.size() - 1)}; }, 1, false},
    {"InTheEndRecord", [](const Layout &l) { return std::vector<uint64_t>{l.end + 20}; }, 0, false},
    {"OneInEveryBlock",
     [](const Layout &l) {
         std::vector<uint64_t> positions;
         for (size_t block = 0; block < l.blocks.size(); block++) positions.push_back(l.middleOf(block));
         return positions;
     },
     4, false},
    {"TwoInOneBlock",
     [](const Layout &l) { return std::vector<uint64_t>{l.middleOf(1), l.middleOf(1) + 1000}; },
     2, false},
    {"AtEightPhasesInOneBlock",
     [](const Layout &l) {
         std::vector<uint64_t> positions;
         // The offsets are 9 * k bits, that is 0, 9, 18 up to 63, and their remainders by 8 run
         // from 0 to 7. The false boundaries thus fall on every bit phase once.
         for (uint64_t k = 0; k < 8; k++) positions.push_back(l.middleOf(2) + 8 * k + k);
         return positions;
     },
     3, true},
};

class FalseBoundaries : public ::testing::TestWithParam<FalseBoundaryCase> {};

TEST_P(FalseBoundaries, LeaveTheOutputAsItIs) {
    const Layout &layout = FourBlocks();
    // Must come before the positions are computed, because the table's functions index blocks 1
    // and 2 without a check of their own.
    ASSERT_GE(layout.blocks.size(), 4u);
    DecodeCase how;
    how.falseBoundaries = GetParam().positions(layout);
    for (unsigned jobs : kJobCounts) {
        how.jobs = jobs;
        Decoded decoded = Decode(layout.stream, how);
        SCOPED_TRACE(::testing::Message() << jobs << " jobs");
        EXPECT_EQ(decoded.result.status, Bzip2Status::Ok);
        EXPECT_TRUE(decoded.output == layout.reference.output);
        EXPECT_EQ(decoded.result.wholeStreamDecode, GetParam().wholeStream);
        EXPECT_EQ(decoded.result.merges, GetParam().merges);
        // After the fallback the count stops at the block that was given up on, so it no longer
        // equals the number of blocks in the stream. The next test pins down that smaller value.
        if (!GetParam().wholeStream) {
            EXPECT_EQ(decoded.result.blocks, layout.blocks.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, FalseBoundaries, ::testing::ValuesIn(kFalseBoundaryCases),
                         vxtest::CaseName<FalseBoundaryCase>);

// A decode that gives up on one block and decodes the rest as one stream ends as libbz2 does on
// the whole stream, whatever bit phase that block starts at.
TEST(Decoder, DecodingTheRestAsOneStreamFromAnyBlockGivesTheWholeOutput) {
    const Layout &layout = FourBlocks();
    for (size_t block = 0; block < layout.blocks.size(); block++) {
        DecodeCase how;
        // Five false positions 100 bits apart cut the block into six stretches. Joining them would
        // take five merges, more than the decoder tries, so the fallback is certain to start at
        // this block.
        for (uint64_t k = 0; k < 5; k++) how.falseBoundaries.push_back(layout.middleOf(block) + 100 * k);
        for (unsigned jobs : kJobCounts) {
            how.jobs = jobs;
            Decoded decoded = Decode(layout.stream, how);
            SCOPED_TRACE(::testing::Message() << "block " << block << " at phase " << layout.blocks[block] % 8
                                              << ", " << jobs << " jobs");
            EXPECT_EQ(decoded.result.status, Bzip2Status::Ok);
            EXPECT_TRUE(decoded.result.wholeStreamDecode);
            // Counts only the blocks decoded on their own before the takeover: 0 when the first
            // block is given up on, 3 when the fourth is. The output must still be complete.
            EXPECT_EQ(decoded.result.blocks, block);
            EXPECT_TRUE(decoded.output == layout.reference.output);
        }
    }
}

TEST(Decoder, ADamagedBlockGivesTheErrorAndNoneOfItsOutput) {
    const Layout &layout = FourBlocks();
    for (size_t block = 0; block < layout.blocks.size(); block++) {
        std::string damaged = codectest::FlipBit(layout.stream, layout.middleOf(block));
        ASSERT_EQ(codectest::LibDecode(damaged).status, Bzip2Status::Corrupt);
        for (unsigned jobs : kJobCounts) {
            Decoded decoded = Decode(damaged, jobs);
            SCOPED_TRACE(::testing::Message() << "block " << block << ", " << jobs << " jobs");
            EXPECT_EQ(decoded.result.status, Bzip2Status::Corrupt);
            // Equal to the damaged block's index, because the blocks before it are still decoded
            // and counted: damage in block 2 leaves a count of two, even if later blocks were
            // finished by other threads.
            EXPECT_EQ(decoded.result.blocks, block);
            EXPECT_TRUE(IsPrefix(decoded.output, layout.reference.output));
        }
    }
}

struct DamageCase {
    const char *name;
    uint64_t (*bit)(const Layout &);
};

// Bit 31 lies in byte 3, the level digit after "BZh", and bit 3 in byte 0. Blocks and the end
// record both open with a 48-bit signature followed by a 32-bit CRC. Offsets 10 and 20 therefore
// hit the signature, and 60 hits the CRC, which covers bits 48 to 79.
const DamageCase kDamageCases[] = {
    {"LevelDigitOfTheHeader", [](const Layout &) { return uint64_t(31); }},
    {"FirstByteOfTheHeader", [](const Layout &) { return uint64_t(3); }},
    {"ABlockSignature", [](const Layout &l) { return l.blocks[1] + 20; }},
    {"ABlockCrc", [](const Layout &l) { return l.blocks[2] + 60; }},
    {"TheEndSignature", [](const Layout &l) { return l.end + 10; }},
    {"TheCombinedCrc", [](const Layout &l) { return l.end + 60; }},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsCorruptDataForEveryThreadCount) {
    const Layout &layout = FourBlocks();
    std::string damaged = codectest::FlipBit(layout.stream, GetParam().bit(layout));
    ASSERT_EQ(codectest::LibDecode(damaged).status, Bzip2Status::Corrupt);
    for (unsigned jobs : kJobCounts) {
        Decoded decoded = Decode(damaged, jobs);
        EXPECT_EQ(decoded.result.status, Bzip2Status::Corrupt) << jobs << " jobs";
        EXPECT_TRUE(IsPrefix(decoded.output, layout.reference.output)) << jobs << " jobs";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, Damage, ::testing::ValuesIn(kDamageCases), vxtest::CaseName<DamageCase>);

// Every bit flip, cut and appendix of a small stream: libbz2's verdict, and output that is a
// prefix of libbz2's.
TEST(Decoder, AgreesWithLibbz2OnFlippedBitsAllOverAStream) {
    std::string stream = codectest::Encode(codectest::TextLike(200000, 31), 1, 2).stream;
    // 1237 leaves 5 when divided by 8, so successive flips move through all eight bit positions of
    // a byte while sampling the whole stream.
    for (uint64_t bit = 0; bit < stream.size() * 8; bit += 1237) {
        std::string damaged = codectest::FlipBit(stream, bit);
        Reference reference = codectest::LibDecode(damaged);
        for (unsigned jobs : {1u, 3u}) {
            Decoded decoded = Decode(damaged, jobs);
            SCOPED_TRACE(::testing::Message() << "bit " << bit << ", " << jobs << " jobs");
            EXPECT_EQ(decoded.result.status, reference.status);
            EXPECT_TRUE(IsPrefix(decoded.output, reference.output));
            // If libbz2 still accepts the flipped stream, a prefix is not enough and the whole
            // output has to match.
            if (reference.status == Bzip2Status::Ok) {
                EXPECT_TRUE(decoded.output == reference.output);
            }
        }
    }
}

TEST(Decoder, AgreesWithLibbz2OnStreamsCutShort) {
    const Layout &layout = FourBlocks();
    const std::string &stream = layout.stream;
    // Cuts around the fixed fields at the start: the header is bytes 0 to 3, the first signature 4
    // to 9 and its CRC 10 to 13. A cut at 10 keeps just the header and signature, and one at 14
    // adds the CRC.
    std::vector<size_t> cuts = {0, 1, 3, 4, 5, 9, 10, 11, 14};
    for (size_t cut = 15; cut < stream.size(); cut += 997) cuts.push_back(cut);
    // Keeps only the byte in which a signature begins. For the first block, at bit 32, that is 32
    // / 8 + 1 = 5 bytes.
    for (uint64_t bit : layout.blocks) cuts.push_back(size_t(bit / 8 + 1));
    // The end record has 80 bits and may start within a byte, so with padding it spans 10 or 11
    // bytes. Removing 1 to 11 bytes cuts through all of it. Even one byte is enough to truncate,
    // since padding is at most 7 bits and the last byte holds CRC bits.
    for (size_t back = 1; back <= 11; back++) cuts.push_back(stream.size() - back);
    for (size_t cut : cuts) {
        std::string shortened = stream.substr(0, cut);
        Reference reference = codectest::LibDecode(shortened);
        for (unsigned jobs : kJobCounts) {
            Decoded decoded = Decode(shortened, jobs);
            SCOPED_TRACE(::testing::Message() << "cut at " << cut << ", " << jobs << " jobs");
            EXPECT_EQ(reference.status, Bzip2Status::Truncated);
            EXPECT_EQ(decoded.result.status, reference.status);
            // Compared with the uncut stream's output, because libbz2 may hand on part of an
            // unfinished block that the block decoder holds back.
            EXPECT_TRUE(IsPrefix(decoded.output, layout.reference.output));
        }
    }
}

TEST(Decoder, BytesAfterTheEndOfTheStreamAreAnError) {
    const Layout &layout = FourBlocks();
    // The second appendix is a complete, valid stream. It counts as trailing data too: the decoder
    // takes exactly one stream and does not join concatenated ones.
    for (const std::string &after : {std::string("x"), layout.stream, std::string(300000, '\0')}) {
        std::string stream = layout.stream + after;
        ASSERT_EQ(codectest::LibDecode(stream).status, Bzip2Status::TrailingData);
        for (unsigned jobs : kJobCounts) {
            Decoded decoded = Decode(stream, jobs);
            EXPECT_EQ(decoded.result.status, Bzip2Status::TrailingData) << after.size() << " bytes, " << jobs;
            EXPECT_TRUE(decoded.output == layout.reference.output);
        }
    }
}

TEST(Decoder, DataThatAreNoBzip2StreamAreCorruptOrShort) {
    // Data that could still grow into a valid stream are truncated, such as "BZh91AY&", which
    // stops inside the first signature. A byte that no valid stream has at its place makes them
    // corrupt, such as level digit 0 or the space after "BZh9".
    const struct { const char *data; Bzip2Status status; } cases[] = {
        {"", Bzip2Status::Truncated},           {"BZ", Bzip2Status::Truncated},
        {"BZh9", Bzip2Status::Truncated},       {"BZh91AY&", Bzip2Status::Truncated},
        {"hello, world", Bzip2Status::Corrupt}, {"BZh0 and then some", Bzip2Status::Corrupt},
        {"BZh9 not a block at all", Bzip2Status::Corrupt},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(codectest::LibDecode(c.data).status, c.status) << c.data;
        for (unsigned jobs : kJobCounts) {
            Decoded decoded = Decode(c.data, jobs);
            EXPECT_EQ(decoded.result.status, c.status) << '"' << c.data << "\", " << jobs << " jobs";
            EXPECT_TRUE(decoded.output.empty());
        }
    }
}

struct LimitCase {
    const char *name;
    std::string (*stream)();
};

const LimitCase kLimitCases[] = {
    {"BlocksHeldBack", [] { return FourBlocks().stream; }},
    {"BlocksDecodedTwice", [] { return codectest::Bzip2Program(codectest::Runs(7 << 20, 'r'), 9); }},
};

class OutputLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OutputLimit, StopsBeforeMoreThanTheExpectedSizeAndReportsLess) {
    std::string stream = GetParam().stream();
    std::string whole = codectest::LibDecode(stream).output;
    // For an output of 380000 bytes the expected sizes are 380000, 380001, 379999, 0 and 190000.
    // The sum is done in signed arithmetic so that negative deltas work.
    const struct { long long delta; Bzip2Status status; } limits[] = {
        {0, Bzip2Status::Ok},
        {1, Bzip2Status::OutputTooShort},
        {-1, Bzip2Status::OutputTooLong},
        {-(long long)whole.size(), Bzip2Status::OutputTooLong},
        {-(long long)whole.size() / 2, Bzip2Status::OutputTooLong},
    };
    for (const auto &limit : limits) {
        uint64_t expected = uint64_t((long long)whole.size() + limit.delta);
        for (unsigned jobs : kJobCounts) {
            DecodeCase how;
            how.jobs = jobs;
            // A separate flag, so that an expected size of 0 is a real limit of no bytes and not
            // the absence of one.
            how.expectSize = true;
            how.expectedSize = expected;
            Decoded decoded = Decode(stream, how);
            SCOPED_TRACE(::testing::Message() << "expected " << expected << ", " << jobs << " jobs");
            EXPECT_EQ(decoded.result.status, limit.status);
            EXPECT_LE(decoded.output.size(), expected);
            EXPECT_TRUE(IsPrefix(decoded.output, whole));
            // A stream that is too short shows only at its end, so by then all of its output has
            // been delivered.
            if (limit.status != Bzip2Status::OutputTooLong) {
                EXPECT_TRUE(decoded.output == whole);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, OutputLimit, ::testing::ValuesIn(kLimitCases), vxtest::CaseName<LimitCase>);

TEST(Decoder, ASourceOrSinkThatFailsEndsTheDecode) {
    const Layout &layout = FourBlocks();
    for (unsigned jobs : kJobCounts) {
        size_t given = 0;
        // One decoder serves both decodes, so the second also shows that a failed read leaves the
        // object usable.
        vxcodec::Bzip2BlockDecoder decoder(jobs);
        vxcodec::Bzip2DecodeResult failedRead = decoder.decode(
            [&](unsigned char *buffer, size_t capacity) -> long long {
                // A source returns the number of bytes given, 0 at the end and a negative value on
                // failure. Failing past the half lets some blocks arrive first.
                if (given > layout.stream.size() / 2) return -1;
                size_t count = std::min<size_t>({capacity, 10000, layout.stream.size() - given});
                memcpy(buffer, layout.stream.data() + given, count);
                given += count;
                return (long long)count;
            },
            [](const unsigned char *, size_t) { return true; });
        EXPECT_EQ(failedRead.status, Bzip2Status::SourceFailed) << jobs << " jobs";

        size_t read = 0;
        int written = 0;
        vxcodec::Bzip2DecodeResult failedWrite = decoder.decode(
            [&](unsigned char *buffer, size_t capacity) -> long long {
                size_t count = std::min(capacity, layout.stream.size() - read);
                memcpy(buffer, layout.stream.data() + read, count);
                read += count;
                return (long long)count;
            },
            [&](const unsigned char *, size_t) { return ++written < 2; });
        EXPECT_EQ(failedWrite.status, Bzip2Status::SinkFailed) << jobs << " jobs";
        // The sink accepts its first call and refuses the second. Exactly two calls mean that
        // nothing more is delivered after a refusal, even with blocks waiting from other threads.
        EXPECT_EQ(written, 2);
    }
}

TEST(Decoder, SeveralDecodersRunAtOnce) {
    const Layout &layout = FourBlocks();
    std::string other = codectest::Bzip2Program(codectest::RandomBytes(500000, 41), 1);
    std::string otherOutput = codectest::LibDecode(other).output;
    // Each thread writes only its own result, and both are joined before the results are read. The
    // streams differ, so any state shared between the decoders would show up as wrong output.
    Decoded first, second;
    std::thread one([&] { first = Decode(layout.stream, 3); });
    std::thread two([&] { second = Decode(other, 2); });
    one.join();
    two.join();
    EXPECT_EQ(first.result.status, Bzip2Status::Ok);
    EXPECT_EQ(second.result.status, Bzip2Status::Ok);
    EXPECT_TRUE(first.output == layout.reference.output);
    EXPECT_TRUE(second.output == otherOutput);
}

} // namespace
