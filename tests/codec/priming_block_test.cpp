// The block that lets one libbz2 stream take over in the middle of a stream: its CRC is the
// combined CRC asked for, and it ends at the bit phase asked for.
#include "codec/bit_writer.h"
#include "codec/bzip2_format.h"
#include "codec/priming_block.h"
#include "codec_samples.h"

#include <gtest/gtest.h>

namespace {

TEST(PrimingBlock, HasTheCombinedCrcAskedForAndEndsAtThePhaseAskedFor) {
    // 0x0AAF2552 at phase 7: no filler length of one pattern alone reached it (found by the fuzzer).
    for (uint32_t crc : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x12345678u, 0x0AAF2552u}) {
        for (unsigned phase = 0; phase < 8; phase++) {
            vxcodec::ByteBuffer start;
            size_t length = 0;
            ASSERT_EQ(vxcodec::MakePrimingStart(9, crc, phase, start, &length), vxcodec::Bzip2Status::Ok);
            uint64_t bits = uint64_t(start.size()) * 8 - (phase ? 8 - phase : 0);
            // The start and an end record that carries crc: libbz2 takes it as a whole stream.
            vxcodec::ByteBuffer streamBytes;
            vxcodec::BitWriter stream(streamBytes);
            ASSERT_TRUE(stream.putBitsFrom(start.data(), 0, bits));
            ASSERT_TRUE(vxcodec::PutEndRecord(stream, crc) && stream.padToByte());
            std::string whole(reinterpret_cast<const char *>(streamBytes.data()), streamBytes.size());
            EXPECT_EQ(whole.substr(0, 4), "BZh9");
            codectest::Reference decoded = codectest::LibDecode(whole);
            EXPECT_EQ(decoded.status, vxcodec::Bzip2Status::Ok) << std::hex << crc << " phase " << phase;
            EXPECT_EQ(decoded.output.size(), length);
        }
    }
}

} // namespace
