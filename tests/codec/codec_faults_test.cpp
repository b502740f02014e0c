// Fault sweeps over the codec: for every allocation the encoder or decoder makes (its own, and
// libbz2's through its allocator), a run in which exactly that one fails. Each run ends with
// NoMemory, or succeeds with the right result where the failed allocation was work that was not
// needed after all (a thread that did not start, a stretch that was joined to another); none
// crashes, and under AddressSanitizer none leaks.
#include "codec_samples.h"
#include "faults/fault_injection.h"

#include <gtest/gtest.h>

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
    std::string expected = codectest::Encode(input, 1, 1).stream;
    for (unsigned jobs : {1u, 2u}) {
        int faults = SweepAllocations([&] { return codectest::Encode(input, 1, jobs, 100000); },
                                      [&](const codectest::Encoded &encoded, bool fired, int k) {
                                          SCOPED_TRACE(::testing::Message() << jobs << " jobs, allocation " << k);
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

} // namespace
