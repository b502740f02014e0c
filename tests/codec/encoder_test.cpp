// The block-parallel encoder: one standard stream, the same for every thread count and write
// size, that libbz2 and the bzip2 program read back to the input.
#include "codec_samples.h"
#include "testsupport/case_name.h"

#include <bzlib.h>
#include <gtest/gtest.h>

using codectest::Encode;
using codectest::Encoded;
using vxcodec::Bzip2BlockEncoder;
using vxcodec::Bzip2Status;

namespace {

// Feeds inputs to the block encoder and checks the result from two sides: the bytes must not
// depend on thread count or write size, and libbz2 must decode them back to the input. The table
// below picks sizes around a piece, the amount of input that becomes one block. The remaining
// tests cover single-piece streams from both coders and the encoder's lasting states: a bad level,
// a finished stream and a sink that refused.
struct EncoderCase {
    const char *name;
    int level;
    std::string (*input)();
};

// Taken from the encoder rather than written as numbers, so the edge cases below stay on the edge
// if the piece size changes.
const size_t kPiece1 = Bzip2BlockEncoder::PieceSize(1);
const size_t kPiece9 = Bzip2BlockEncoder::PieceSize(9);

// Runs of exactly four equal bytes are the worst input for bzip2's first run-length stage, which
// adds a count byte and turns four bytes into five. A full piece of them must still fit one block.
const EncoderCase kEncoderCases[] = {
    {"Empty", 9, [] { return std::string(); }},
    {"OneByte", 9, [] { return std::string("x"); }},
    {"ShorterThanAPiece", 9, [] { return codectest::TextLike(100000, 1); }},
    {"ExactlyAPiece", 1, [] { return codectest::TextLike(kPiece1, 2); }},
    {"SeveralPiecesAndATail", 1, [] { return codectest::TextLike(3 * kPiece1 + 12345, 3); }},
    {"PieceOfRunsOfFourAtLevel1", 1, [] { return codectest::RunsOfFour(kPiece1); }},
    {"PieceOfRunsOfFourAtLevel9", 9, [] { return codectest::RunsOfFour(kPiece9); }},
    {"LongRunsOfOneByte", 9, [] { return codectest::Runs(3 << 20, 'z'); }},
    {"RandomBytes", 9, [] { return codectest::RandomBytes(kPiece9 * 2 + 1000, 4); }},
};

class EncoderStreams : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderStreams, AreTheSameForEveryThreadCountAndReadBackToTheInput) {
    const EncoderCase &c = GetParam();
    std::string input = c.input();
    Encoded one = Encode(input, c.level, 1);
    ASSERT_EQ(one.status, Bzip2Status::Ok);
    EXPECT_EQ(one.bytesIn, input.size());
    EXPECT_EQ(one.bytesOut, one.stream.size());
    // Write sizes that cut pieces anywhere, and thread counts above the number of pieces.
    const struct { unsigned jobs; size_t chunk; } runs[] = {{2, 4093}, {7, 1}, {7, 0}};
    for (const auto &run : runs) {
        Encoded other = Encode(input, c.level, run.jobs, run.chunk);
        ASSERT_EQ(other.status, Bzip2Status::Ok) << run.jobs << " jobs";
        EXPECT_TRUE(other.stream == one.stream) << run.jobs << " jobs, writes of " << run.chunk;
    }

    // The spare byte keeps the buffer non-empty for empty input. It also lets an output one byte
    // too long show as a wrong length instead of being cut to fit.
    std::string back(input.size() + 1, '\0');
    unsigned length = unsigned(back.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(&back[0], &length, const_cast<char *>(one.stream.data()),
                                         unsigned(one.stream.size()), 0, 0),
              BZ_OK);
    back.resize(length);
    EXPECT_TRUE(back == input);
    EXPECT_TRUE(codectest::Bzip2ProgramAccepts(one.stream));

    // One block per piece: every piece fits a block even after the run-length stage.
    size_t piece = Bzip2BlockEncoder::PieceSize(c.level);
    // Division rounded up. With a piece of P bytes, no input gives (P - 1) / P = 0 blocks, P bytes
    // give 1 and P + 1 bytes give 2.
    EXPECT_EQ(codectest::BlockStarts(one.stream).size(), (input.size() + piece - 1) / piece);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncoderStreams, ::testing::ValuesIn(kEncoderCases), vxtest::CaseName<EncoderCase>);

TEST(Encoder, InputOfOnePieceOrNoneGivesLibbz2sOwnStream) {
    for (const std::string &input : {std::string(), codectest::TextLike(50000, 5)}) {
        Encoded encoded = Encode(input, 9, 3, 0, vxcodec::Bzip2PieceCoder::Libbz2);
        ASSERT_EQ(encoded.status, Bzip2Status::Ok);
        // Identical bytes are possible only up to one piece. With more input, libbz2 ends a block
        // when it is full, not at the encoder's piece size.
        EXPECT_TRUE(encoded.stream == vxtest::Libbz2Compress(input, 9)) << input.size() << " bytes";
    }
}

// The own coder's stream of one piece: a standard stream of one block (none for no input, which
// is then libbz2's very bytes), read back by libbz2 and the bzip2 program.
TEST(Encoder, InputOfOnePieceOrNoneGivesOneStandardBlockWithTheOwnCoder) {
    for (const std::string &input : {std::string(), codectest::TextLike(50000, 5)}) {
        Encoded encoded = Encode(input, 9, 3, 0, vxcodec::Bzip2PieceCoder::Own);
        ASSERT_EQ(encoded.status, Bzip2Status::Ok);
        EXPECT_EQ(encoded.stream.compare(0, 4, "BZh9"), 0) << input.size() << " bytes";
        EXPECT_EQ(codectest::BlockStarts(encoded.stream).size(), input.empty() ? 0u : 1u) << input.size() << " bytes";
        codectest::Reference back = codectest::LibDecode(encoded.stream);
        EXPECT_EQ(back.status, Bzip2Status::Ok) << input.size() << " bytes";
        EXPECT_TRUE(back.output == input) << input.size() << " bytes";
        EXPECT_TRUE(codectest::Bzip2ProgramAccepts(encoded.stream)) << input.size() << " bytes";
        // An empty stream is just the header and the end record, so there are no coding choices in
        // which the two coders could differ.
        if (input.empty()) {
            EXPECT_TRUE(encoded.stream == vxtest::Libbz2Compress(input, 9));
        }
    }
}

TEST(Encoder, RefusesLevelsOutsideOneToNine) {
    for (int level : {0, 10, -1}) {
        Encoded encoded = Encode("data", level, 2);
        EXPECT_EQ(encoded.status, Bzip2Status::BadArgument) << level;
        // Not even the stream header may reach the sink when the level is refused.
        EXPECT_TRUE(encoded.stream.empty());
    }
}

TEST(Encoder, WriteOrFinishAfterFinishIsAnError) {
    std::string stream;
    Bzip2BlockEncoder encoder(9, 2, [&](const unsigned char *bytes, size_t count) {
        stream.append(reinterpret_cast<const char *>(bytes), count);
        return true;
    });
    ASSERT_EQ(encoder.write("abc", 3), Bzip2Status::Ok);
    ASSERT_EQ(encoder.finish(), Bzip2Status::Ok);
    EXPECT_EQ(encoder.write("d", 1), Bzip2Status::BadArgument);
    EXPECT_EQ(encoder.finish(), Bzip2Status::BadArgument);
    EXPECT_EQ(codectest::LibDecode(stream).output, "abc");
}

TEST(Encoder, ASinkThatRefusesStopsTheStreamForGood) {
    std::string input = codectest::TextLike(4 * kPiece1, 6);
    for (unsigned jobs : {1u, 3u}) {
        int calls = 0;
        Bzip2BlockEncoder encoder(1, jobs, [&](const unsigned char *, size_t) { return ++calls < 2; });
        Bzip2Status status = encoder.write(input.data(), input.size());
        // With several threads the refusal may surface in write or only in finish, so either is
        // accepted.
        if (status == Bzip2Status::Ok) status = encoder.finish();
        EXPECT_EQ(status, Bzip2Status::SinkFailed) << jobs << " jobs";
        EXPECT_EQ(encoder.write("x", 1), Bzip2Status::SinkFailed);
        // The first failure sticks: later calls repeat SinkFailed, rather than the BadArgument
        // given after a successful finish, and do not call the sink again.
        EXPECT_EQ(encoder.finish(), Bzip2Status::SinkFailed);
        EXPECT_EQ(calls, 2);
    }
}

} // namespace
