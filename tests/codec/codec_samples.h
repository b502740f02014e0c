// Inputs, reference results from libbz2 and the bzip2 program, and one-call wrappers of the
// block codec, for the codec's tests.
#pragma once

#include "codec/bzip2_blocks.h"
#include "testsupport/bzip2_reference.h"
#include "testsupport/data_patterns.h"

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace codectest {

using vxcodec::Bzip2Status;

// Deterministic inputs: words and lines like a text file, bytes with no structure, and runs of
// one byte that bzip2's first stage shrinks to almost nothing.
using vxtest::RandomBytes;
using vxtest::Runs;
using vxtest::RunsOfFour;
using vxtest::TextLike;

// The encoder over input written in writes of chunk bytes (0: one write), its pieces compressed
// by coder.
struct Encoded {
    Bzip2Status status = Bzip2Status::Ok;
    std::string stream;
    uint64_t bytesIn = 0, bytesOut = 0;
};
Encoded Encode(const std::string &input, int level, unsigned jobs, size_t chunk = 0,
               vxcodec::Bzip2PieceCoder coder = vxcodec::kDefaultPieceCoder);

// The decoder over the stream (testsupport/bzip2_reference.h), as how says or on jobs threads.
using DecodeCase = vxtest::BlockDecodeCase;
using Decoded = vxtest::BlockDecoded;
inline Decoded Decode(const std::string &stream, const DecodeCase &how) { return vxtest::BlockDecode(stream, how); }
Decoded Decode(const std::string &stream, unsigned jobs);

// libbz2 decoding the stream alone (testsupport/bzip2_reference.h).
using Reference = vxtest::Libbz2Decoded;
inline Reference LibDecode(const std::string &stream) { return vxtest::Libbz2Decode(stream); }

// The system's bzip2 program: its compression of input at level, and whether -t accepts data.
std::string Bzip2Program(const std::string &input, int level);
bool Bzip2ProgramAccepts(const std::string &stream);

// Bit positions in the stream where the bzip2 block signature starts (all of them, at any phase).
std::vector<uint64_t> BlockStarts(const std::string &stream);
// The bit position of the end-of-stream signature, searched back from the end.
uint64_t EndRecordStart(const std::string &stream);
std::string FlipBit(std::string stream, uint64_t bit);

} // namespace codectest
