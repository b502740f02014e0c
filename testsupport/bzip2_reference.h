// libbz2 as the reference the codec's tests, fuzz targets and seeds compare with: one stream of
// the whole input in one call, a stream decoded alone; the codec's own decoder run the same way;
// and a run of bits built field by field and placed at any bit phase of a byte, as a crafted
// block stands inside a stream.
#pragma once

#include "codec/bzip2_blocks.h"

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace vxtest {

// libbz2 at level (1..9) over the whole input in one call; throws when libbz2 fails.
std::string Libbz2Compress(const std::string &input, int level);

// libbz2 decoding the stream alone, with the codec's names for the outcome: Ok, Corrupt,
// Truncated (the data end first), TrailingData (bytes after the end of the stream) or NoMemory.
struct Libbz2Decoded {
    vxcodec::Bzip2Status status = vxcodec::Bzip2Status::Ok;
    std::string output;
    bool overLimit = false; // stopped once the output passed outputLimit: the status is unknown
};
Libbz2Decoded Libbz2Decode(const std::string &stream, size_t outputLimit = SIZE_MAX);

// The codec's block-parallel decoder driven the same way, from a string: how, and what it gave.
struct BlockDecodeCase {
    unsigned jobs = 1;
    size_t readSize = 1 << 20;             // the most the source gives per call
    std::vector<uint64_t> falseBoundaries; // bit positions
    bool expectSize = false;
    uint64_t expectedSize = 0;
    size_t outputLimit = SIZE_MAX; // past this the sink refuses (SinkFailed)
};
struct BlockDecoded {
    vxcodec::Bzip2DecodeResult result;
    std::string output;
};
BlockDecoded BlockDecode(const std::string &stream, const BlockDecodeCase &how);

struct BitString {
    std::vector<bool> bits;

    // The low count bits of value, the top one first.
    void put(uint64_t value, unsigned count);
    // count bits of bytes starting at bit position from (the top bit of a byte first).
    void putFrom(const unsigned char *bytes, uint64_t from, uint64_t count);
    void append(const BitString &more);
    // The bits placed phase bits into the first byte, the bits around them and the eight bytes
    // behind them filled from filler.
    std::string place(unsigned phase, char filler) const;
};

} // namespace vxtest
