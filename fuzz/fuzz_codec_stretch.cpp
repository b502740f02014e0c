// The codec's own stretch decoder against libbz2 on the same stretch: the same outcome (decoded,
// ambiguous, corrupt), and the same output where it decodes, for any bits after a block signature.
//
// An input is the stretch's bits after the signature, or, when its first byte is odd, a recipe:
//   byte 0   bits 1-3: the level (1 to 7, or 9); bit 4: the block randomised, its CRC made to fit;
//            bits 5-7: the stretch's first bit within its first byte
//   byte 1   number of edits (0 to 8), five bytes each: a kind and a 32-bit value (see Edit)
//   rest     the data, compressed by libbz2 as one block
#include <bzlib.h>

#include "codec/bit_writer.h"
#include "codec/bzip2_format.h"
#include "codec/stretch_decode.h"
#include "testsupport/bzip2_reference.h"

#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

using vxcodec::StretchDecoder;
using vxcodec::StretchOutcome;

const size_t OUTPUT_LIMIT = 24u << 20;

struct Collected : vxcodec::StretchOutput {
    std::string bytes;
    bool take(const unsigned char *data, size_t count) override {
        if (bytes.size() + count > OUTPUT_LIMIT) return false;
        bytes.append(reinterpret_cast<const char *>(data), count);
        return true;
    }
};

// A stretch as bits, from the signature on.
using Bits = vxtest::BitString;
const char kFiller = '\x5a'; // the bytes around a stretch, as a stream would have

struct Result {
    StretchOutcome outcome;
    std::string output;
};

Result Run(int level, const Bits &stretch, unsigned phase, StretchDecoder decoder) {
    std::string placed = stretch.place(phase, kFiller);
    Collected output;
    StretchOutcome outcome =
        vxcodec::DecodeStretch(level, reinterpret_cast<const unsigned char *>(placed.data()), phase,
                               stretch.bits.size(), output, nullptr, nullptr, decoder);
    return {outcome, output.bytes};
}

void Edit(Bits &b, unsigned kind, uint32_t value) {
    std::vector<bool> &bits = b.bits;
    // The signature and CRC are left alone: the decoder sees only stretches that start so.
    const size_t keep = 80;
    if (bits.size() <= keep) return;
    size_t at = keep + value % (bits.size() - keep);
    switch (kind % 6) {
    case 0: bits[at] = !bits[at]; break;
    case 1: bits.resize(at); break;                                                   // cut short
    case 2: for (unsigned i = 0; i < 1 + value % 9; i++) bits.push_back((value >> i) & 1); break;
    case 3: for (unsigned i = 0; i < 8 && at + i < bits.size(); i++) bits[at + i] = (value >> (8 + i)) & 1; break;
    case 4: bits.insert(bits.begin() + long(at), 1 + value % 5, (value >> 8) & 1); break;
    case 5: bits.erase(bits.begin() + long(at), bits.begin() + long(std::min(bits.size(), at + 1 + value % 5))); break;
    }
}

void SetCrc(Bits &b, uint32_t crc) {
    for (unsigned i = 0; i < 32; i++) b.bits[48 + i] = (crc >> (31 - i)) & 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bits stretch;
    stretch.put(vxcodec::kBlockMagic, 48);
    int level = 9;
    unsigned phase = 0;
    if (size > 0 && (data[0] & 1)) {
        const int levels[] = {1, 2, 3, 4, 5, 6, 7, 9};
        level = levels[(data[0] >> 1) & 7];
        bool randomise = data[0] & 16;
        phase = data[0] >> 5;
        unsigned edits = size > 1 ? data[1] % 9 : 0;
        size_t at = std::min<size_t>(size, 2);
        std::vector<std::pair<unsigned, uint32_t>> edit;
        for (unsigned i = 0; i < edits && at + 5 <= size; i++, at += 5) {
            uint32_t value;
            memcpy(&value, data + at + 1, 4);
            edit.push_back({data[at], value});
        }
        std::string plain(reinterpret_cast<const char *>(data + at), size - at);
        if (plain.empty()) plain = "a";
        std::string stream = vxtest::Libbz2Compress(plain, level);
        uint64_t blockBits = 0;
        uint32_t crc = 0;
        if (!vxcodec::FindSingleBlock(reinterpret_cast<const unsigned char *>(stream.data()), stream.size(), &blockBits,
                                      &crc))
            return 0;  // more than one block
        stretch.bits.clear();
        stretch.putFrom(reinterpret_cast<const unsigned char *>(stream.data()), 32, blockBits);
        if (randomise) {
            // The randomised block's output is what libbz2 gives before it checks the CRC.
            stretch.bits[80] = true;
            Result first = Run(level, stretch, 0, StretchDecoder::Libbz2);
            SetCrc(stretch, vxcodec::FinishBlockCrc(vxcodec::UpdateBlockCrc(
                                vxcodec::kCrcStart, reinterpret_cast<const unsigned char *>(first.output.data()),
                                first.output.size())));
        }
        for (const auto &e : edit) Edit(stretch, e.first, e.second);
    } else if (size > 0) {
        phase = data[0] >> 5;
        level = 1 + (data[0] >> 1) % 9;
        stretch.putFrom(data + 1, 0, uint64_t(size - 1) * 8);
    }

    Result own = Run(level, stretch, phase, StretchDecoder::Own);
    Result lib = Run(level, stretch, phase, StretchDecoder::Libbz2);
    // Only a decoded stretch's output goes on; how much libbz2 gives of one that fails depends on
    // its output chunks.
    if (own.outcome != lib.outcome || (lib.outcome == StretchOutcome::Decoded && own.output != lib.output)) {
        fprintf(stderr, "stretch of %zu bits at level %d: own %d with %zu bytes, libbz2 %d with %zu bytes\n",
                stretch.bits.size(), level, int(own.outcome), own.output.size(), int(lib.outcome), lib.output.size());
        abort();
    }
    return 0;
}
