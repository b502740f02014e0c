// Fault sweeps over the codec: for every allocation the encoder or decoder makes (its own, and
// libbz2's through its allocator), a run in which exactly that one fails. Each run ends with
// NoMemory, or succeeds with the right result where the failed allocation was work that was not
// needed after all (a thread that did not start, a stretch that was joined to another); none
// crashes, and under AddressSanitizer none leaks.
#include "codec_samples.h"
#include "testsupport/fault_injection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>

using vxcodec::Bzip2BlockEncoder;
using vxcodec::Bzip2Status;
using vxfault::ArmFault;
using vxfault::DisarmFault;
using vxfault::Fault;

namespace {

const int kMostAllocations = 5000;

// Runs attempt with the k-th allocation failing, for k = 1, 2, ... until a run makes fewer than
// k allocations; check judges each run. Returns the number of runs in which a fault fired.
template <class Attempt, class Check> int SweepAllocations(Attempt attempt, Check check) {
    int k = 1;
    for (; k <= kMostAllocations; k++) {
        ArmFault(Fault::Allocation, k);
        auto outcome = attempt();
        DisarmFault();
        bool fired = vxfault::LastHit().fired;
        check(outcome, fired, k);
        if (!fired) break;
    }
    EXPECT_LT(k, kMostAllocations);
    return k - 1;
}

TEST(CodecFaults, EveryAllocationOfTheEncoderFailsCleanly) {
    std::string input = codectest::TextLike(3 * Bzip2BlockEncoder::PieceSize(1) + 5000, 51);
    for (vxcodec::Bzip2PieceCoder coder : {vxcodec::Bzip2PieceCoder::Libbz2, vxcodec::Bzip2PieceCoder::Own}) {
        std::string expected = codectest::Encode(input, 1, 1, 0, coder).stream;
        for (unsigned jobs : {1u, 2u}) {
            int faults = SweepAllocations(
                [&] { return codectest::Encode(input, 1, jobs, 100000, coder); },
                [&](const codectest::Encoded &encoded, bool fired, int k) {
                    SCOPED_TRACE(::testing::Message() << jobs << " jobs, allocation " << k << ", coder " << int(coder));
                    if (fired && encoded.status != Bzip2Status::Ok) {
                        EXPECT_EQ(encoded.status, Bzip2Status::NoMemory);
                    } else {
                        EXPECT_EQ(encoded.status, Bzip2Status::Ok);
                        EXPECT_TRUE(encoded.stream == expected);
                    }
                });
            EXPECT_GT(faults, 10) << jobs << " jobs";
        }
    }
}

struct DecodeFaultCase {
    const char *name;
    std::string stream;
    codectest::DecodeCase how;
    Bzip2Status status;  // of a run without faults
};

std::vector<DecodeFaultCase> DecodeFaultCases() {
    std::vector<DecodeFaultCase> cases;
    std::string blocks = codectest::Bzip2Program(codectest::TextLike(250000, 52), 1);
    std::vector<uint64_t> starts = codectest::BlockStarts(blocks);
    codectest::DecodeCase plain;
    cases.push_back({"BlockByBlock", blocks, plain, Bzip2Status::Ok});
    // One false signature (a join), and five in one block (the rest as one stream).
    codectest::DecodeCase joined = plain;
    joined.falseBoundaries = {(starts[0] + starts[1]) / 2};
    cases.push_back({"JoinedStretches", blocks, joined, Bzip2Status::Ok});
    codectest::DecodeCase asOne = plain;
    for (uint64_t k = 0; k < 5; k++) asOne.falseBoundaries.push_back((starts[1] + starts[2]) / 2 + 64 * k);
    cases.push_back({"RestAsOneStream", blocks, asOne, Bzip2Status::Ok});
    cases.push_back({"CutShort", blocks.substr(0, blocks.size() - 1000), plain, Bzip2Status::Truncated});
    // A block whose output is more than is held back: checked, then decoded again.
    cases.push_back({"DecodedTwice", codectest::Bzip2Program(codectest::Runs(3 << 20, 'q'), 9), plain, Bzip2Status::Ok});
    return cases;
}

TEST(CodecFaults, EveryAllocationOfTheDecoderFailsCleanly) {
    for (DecodeFaultCase &c : DecodeFaultCases()) {
        codectest::Reference reference = codectest::LibDecode(c.stream);
        for (unsigned jobs : {1u, 2u}) {
            c.how.jobs = jobs;
            int faults = SweepAllocations([&] { return codectest::Decode(c.stream, c.how); },
                                          [&](const codectest::Decoded &decoded, bool fired, int k) {
                                              SCOPED_TRACE(::testing::Message()
                                                           << c.name << ", " << jobs << " jobs, allocation " << k);
                                              if (fired && decoded.result.status != c.status) {
                                                  EXPECT_EQ(decoded.result.status, Bzip2Status::NoMemory);
                                              } else {
                                                  EXPECT_EQ(decoded.result.status, c.status);
                                                  EXPECT_TRUE(decoded.output == reference.output);
                                              }
                                          });
            EXPECT_GT(faults, 5) << c.name << ", " << jobs << " jobs";
        }
    }
}

// The codec's input and output go through the caller's source and sink: for every k, a run in
// which the k-th read or the k-th write fails ends with that failure, hands on only output that
// is right so far, and never calls again after the failure.
TEST(CodecFaults, EveryReadAndWriteOfTheDecoderFailsCleanly) {
    std::string stream = codectest::Bzip2Program(codectest::TextLike(250000, 53), 1);
    std::string reference = codectest::LibDecode(stream).output;
    for (unsigned jobs : {1u, 2u, 7u}) {
        for (bool failRead : {true, false}) {
            int k = 1;
            for (;; k++) {
                SCOPED_TRACE(::testing::Message() << jobs << " jobs, " << (failRead ? "read " : "write ") << k);
                int reads = 0, writes = 0;
                bool failed = false, calledAfter = false;
                size_t given = 0;
                std::string output;
                vxcodec::Bzip2BlockDecoder decoder(jobs);
                vxcodec::Bzip2DecodeResult result = decoder.decode(
                    [&](unsigned char *buffer, size_t capacity) -> long long {
                        calledAfter = calledAfter || failed;
                        if (failRead && ++reads == k) {
                            failed = true;
                            return -1;
                        }
                        size_t count = std::min<size_t>({capacity, 4099, stream.size() - given});
                        memcpy(buffer, stream.data() + given, count);
                        given += count;
                        return (long long)count;
                    },
                    [&](const unsigned char *data, size_t size) {
                        calledAfter = calledAfter || failed;
                        if (!failRead && ++writes == k) {
                            failed = true;
                            return false;
                        }
                        output.append(reinterpret_cast<const char *>(data), size);
                        return true;
                    });
                EXPECT_FALSE(calledAfter);
                EXPECT_EQ(reference.compare(0, output.size(), output), 0) << "a prefix of the right output";
                if (!failed) {
                    EXPECT_EQ(result.status, Bzip2Status::Ok);
                    EXPECT_TRUE(output == reference);
                    break;
                }
                EXPECT_EQ(result.status, failRead ? Bzip2Status::SourceFailed : Bzip2Status::SinkFailed);
            }
            EXPECT_GT(k, 2) << jobs << " jobs";
        }
    }
}

TEST(CodecFaults, EveryWriteOfTheEncoderFailsCleanly) {
    std::string input = codectest::TextLike(3 * Bzip2BlockEncoder::PieceSize(1) + 5000, 54);
    std::string expected = codectest::Encode(input, 1, 1).stream;
    for (unsigned jobs : {1u, 2u, 7u}) {
        int k = 1;
        for (;; k++) {
            SCOPED_TRACE(::testing::Message() << jobs << " jobs, write " << k);
            int writes = 0;
            bool failed = false, calledAfter = false;
            std::string output;
            Bzip2BlockEncoder encoder(1, jobs, [&](const unsigned char *data, size_t size) {
                calledAfter = calledAfter || failed;
                if (++writes == k) {
                    failed = true;
                    return false;
                }
                output.append(reinterpret_cast<const char *>(data), size);
                return true;
            });
            Bzip2Status status = Bzip2Status::Ok;
            for (size_t at = 0; at < input.size() && status == Bzip2Status::Ok; at += 100000)
                status = encoder.write(input.data() + at, std::min<size_t>(100000, input.size() - at));
            if (status == Bzip2Status::Ok) status = encoder.finish();
            EXPECT_FALSE(calledAfter);
            EXPECT_EQ(expected.compare(0, output.size(), output), 0) << "a prefix of the right stream";
            if (!failed) {
                EXPECT_EQ(status, Bzip2Status::Ok);
                EXPECT_TRUE(output == expected);
                break;
            }
            EXPECT_EQ(status, Bzip2Status::SinkFailed);
        }
        EXPECT_GT(k, 2) << jobs << " jobs";
    }
}

} // namespace
