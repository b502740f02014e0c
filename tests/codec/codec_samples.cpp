/*
 * Runs the block codec and the system's bzip2 program in single calls, and finds or flips single
 * bits in finished streams. Encode gathers sink output, status and byte counts in one result. The
 * bit functions share one numbering, in which bit 0 is the top bit of byte 0, so a position that
 * one returns can be passed to another.
 */
#include "codec_samples.h"

#include "testsupport/sandbox.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>
#include <string.h>

namespace codectest {
namespace {

const uint64_t kBlockMagic = 0x314159265359, kEndMagic = 0x177245385090;

// Bit 10, for example, is read from byte 1 with a shift of 5. The caller keeps bit + 48 within the
// stream.
uint64_t Bits48(const std::string &bytes, uint64_t bit) {
    uint64_t value = 0;
    for (unsigned i = 0; i < 48; i++) {
        uint64_t at = bit + i;
        value = value << 1 | ((static_cast<unsigned char>(bytes[at / 8]) >> (7 - at % 8)) & 1);
    }
    return value;
}

} // namespace

Encoded Encode(const std::string &input, int level, unsigned jobs, size_t chunk, vxcodec::Bzip2PieceCoder coder) {
    Encoded encoded;
    vxcodec::Bzip2BlockEncoder encoder(
        level, jobs,
        [&](const unsigned char *bytes, size_t count) {
            encoded.stream.append(reinterpret_cast<const char *>(bytes), count);
            return true;
        },
        coder);
    if (chunk == 0) chunk = input.size() ? input.size() : 1;
    for (size_t at = 0; at < input.size() && encoded.status == Bzip2Status::Ok; at += chunk)
        encoded.status = encoder.write(input.data() + at, std::min(chunk, input.size() - at));
    // A failed write ends the loop and skips finish, so its status is the one returned. Empty
    // input makes no write and goes straight to finish.
    if (encoded.status == Bzip2Status::Ok) encoded.status = encoder.finish();
    encoded.bytesIn = encoder.bytesIn();
    encoded.bytesOut = encoder.bytesOut();
    return encoded;
}

Decoded Decode(const std::string &stream, unsigned jobs) {
    DecodeCase how;
    how.jobs = jobs;
    return Decode(stream, how);
}

std::string Bzip2Program(const std::string &input, int level) {
    vxtest::RunResult run = vxtest::Run({"/bin/bzip2", "-" + std::to_string(level), "-c"}, {}, {}, "", input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

bool Bzip2ProgramAccepts(const std::string &stream) {
    return vxtest::Run({"/bin/bzip2", "-t"}, {}, {}, "", stream).exitCode == 0;
}

std::vector<uint64_t> BlockStarts(const std::string &stream) {
    std::vector<uint64_t> starts;
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    uint64_t window = 0;
    uint64_t bits = uint64_t(stream.size()) * 8;
    for (uint64_t bit = 0; bit < bits; bit++) {
        window = (window << 1 | ((static_cast<unsigned char>(stream[bit / 8]) >> (7 - bit % 8)) & 1)) & mask;
        // The window ends at bit, so the earliest start reported is 79 - 47 = 32, just past the
        // 4-byte stream header.
        if (bit >= 47 + 32 && window == kBlockMagic) starts.push_back(bit - 47);
    }
    return starts;
}

uint64_t EndRecordStart(const std::string &stream) {
    uint64_t bits = uint64_t(stream.size()) * 8;
    // Signature and checksum take 48 + 32 bits and byte padding adds 0 to 7, hence eight candidate
    // positions.
    for (uint64_t bit = bits - 80; bit + 87 >= bits; bit--)
        if (Bits48(stream, bit) == kEndMagic) return bit;
    ADD_FAILURE() << "no end record";
    return 0;
}

std::string FlipBit(std::string stream, uint64_t bit) {
    stream[bit / 8] = static_cast<char>(stream[bit / 8] ^ (0x80 >> (bit % 8)));
    return stream;
}

} // namespace codectest
