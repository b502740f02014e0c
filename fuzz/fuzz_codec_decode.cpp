// The block-parallel bzip2 decoder against libbz2 on the same bytes, at several thread counts: the same
// outcome, the same output for every thread count, and libbz2's output (all of it for a good stream, a
// prefix where a block fails, since a block goes on only once it is checked; see sameOutputDue).
//
// An input is the stream itself, or, when its first byte is odd, a recipe for one, so that the fuzzer also
// reaches streams of several real blocks, damaged where it matters:
//   byte 0   bit 1: compress with the block encoder, not libbz2; bit 2: expect the decoded size (good
//            streams only), bits 3-4 choosing it off by 0, +1, -1 or -half; bits 5-7: size of the reads
//   byte 1   level 1 to 9
//   byte 2   low 4 bits: the data repeated to that many times 25000 bytes; bit 4: mixed with noise
//   byte 3   number of edits (0 to 8), five bytes each: a kind and a 32-bit value (see Edit)
//   rest     the data
#include <bzlib.h>

#include "codec/bzip2_blocks.h"
#include "testsupport/bzip2_reference.h"

#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

using vxcodec::Bzip2Status;

const unsigned JOB_COUNTS[] = {1, 2, 4};
// Output beyond this is not compared: a few hundred bytes of stream can decode to gigabytes.
const size_t OUTPUT_LIMIT = 24u << 20;
const uint64_t BLOCK_SIGNATURE = 0x314159265359, END_SIGNATURE = 0x177245385090;

[[noreturn]] void Fail(const char *what, unsigned jobs) {
    fprintf(stderr, "codec decode, %u jobs: %s\n", jobs, what);
    abort();
}

// Bits are numbered from the top bit of byte 0, as bzip2 writes them.
bool Bit(const std::string &s, uint64_t bit) { return (static_cast<unsigned char>(s[bit / 8]) >> (7 - bit % 8)) & 1; }
void SetBit(std::string &s, uint64_t bit, bool value) {
    unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    s[bit / 8] = static_cast<char>(value ? (s[bit / 8] | mask) : (s[bit / 8] & ~mask));
}
void PutBits(std::string &s, uint64_t at, uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count && at + i < uint64_t(s.size()) * 8; i++)
        SetBit(s, at + i, (value >> (count - 1 - i)) & 1);
}
std::string InsertZeroBits(const std::string &s, uint64_t at, unsigned count) {
    std::string out(s.size() + 1, '\0');
    uint64_t bits = uint64_t(s.size()) * 8;
    for (uint64_t bit = 0; bit < bits; bit++) SetBit(out, bit < at ? bit : bit + count, Bit(s, bit));
    return out;
}

std::string BlockEncode(const std::string &data, int level) {
    std::string stream;
    vxcodec::Bzip2BlockEncoder encoder(level, 2, [&](const unsigned char *bytes, size_t count) {
        stream.append(reinterpret_cast<const char *>(bytes), count);
        return true;
    });
    if (encoder.write(data.data(), data.size()) != Bzip2Status::Ok || encoder.finish() != Bzip2Status::Ok) abort();
    return stream;
}

struct Recipe {
    std::string stream;
    std::vector<uint64_t> falseBoundaries;
    size_t readSize = 1 << 20;
    bool expectSize = false;
    unsigned sizeOff = 0; // 0, +1, -1, -half
};

// One edit of the stream; the value picks the place.
void Edit(Recipe &recipe, unsigned kind, uint32_t value) {
    std::string &s = recipe.stream;
    uint64_t bits = uint64_t(s.size()) * 8;
    kind %= 7;
    if (bits == 0 && kind != 6) return;
    switch (kind) {
    case 0: SetBit(s, value % bits, !Bit(s, value % bits)); break;
    case 1: PutBits(s, value % bits, BLOCK_SIGNATURE, 48); break;
    case 2: PutBits(s, value % bits, END_SIGNATURE << 16 | (value & 0xFFFF), 64); break; // and a CRC's first half
    case 3: s.resize(value % (s.size() + 1)); break;
    case 4: s = InsertZeroBits(s, (value >> 3) % bits, 1 + value % 7); break;
    case 5: recipe.falseBoundaries.push_back(value % bits); break;
    case 6: s.append(reinterpret_cast<const char *>(&value), 1 + value % 4); break;
    }
}

Recipe MakeRecipe(const uint8_t *data, size_t size) {
    Recipe recipe;
    uint8_t header[4] = {};
    memcpy(header, data, std::min(size, sizeof header));
    size_t at = std::min(size, sizeof header);
    unsigned edits = header[3] % 9;
    std::vector<std::pair<unsigned, uint32_t>> edit;
    for (unsigned i = 0; i < edits && at + 5 <= size; i++, at += 5) {
        uint32_t value;
        memcpy(&value, data + at + 1, 4);
        edit.push_back({data[at], value});
    }
    std::string payload(reinterpret_cast<const char *>(data + at), size - at);
    size_t length = std::max(payload.size(), size_t(header[2] & 15) * 25000);
    std::string plain(length, '\0');
    uint32_t noise = 12345;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = payload.empty() ? static_cast<unsigned char>(i / 1000) : payload[i % payload.size()];
        if (header[2] & 16) {
            noise = noise * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(byte ^ ((noise >> 24) & 7));
        }
        plain[i] = static_cast<char>(byte);
    }
    int level = 1 + header[1] % 9;
    recipe.stream = (header[0] & 2) ? BlockEncode(plain, level) : vxtest::Libbz2Compress(plain, level);
    for (const auto &e : edit) Edit(recipe, e.first, e.second);
    const size_t readSizes[] = {1 << 20, 1, 7, 61, 4099, 65536, 100000, 300000};
    recipe.readSize = readSizes[header[0] >> 5];
    recipe.expectSize = header[0] & 4;
    recipe.sizeOff = (header[0] >> 3) & 3;
    return recipe;
}

vxtest::BlockDecoded Decode(const Recipe &recipe, unsigned jobs, bool expectSize, uint64_t expectedSize) {
    vxtest::BlockDecodeCase how;
    how.jobs = jobs;
    how.readSize = recipe.readSize;
    how.falseBoundaries = recipe.falseBoundaries;
    how.expectSize = expectSize;
    how.expectedSize = expectedSize;
    how.outputLimit = OUTPUT_LIMIT;
    return vxtest::BlockDecode(recipe.stream, how);
}

bool IsPrefix(const std::string &part, const std::string &whole) {
    return part.size() <= whole.size() && memcmp(part.data(), whole.data(), part.size()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Recipe recipe;
    if (size > 0 && (data[0] & 1))
        recipe = MakeRecipe(data, size);
    else
        recipe.stream.assign(reinterpret_cast<const char *>(data), size);
    vxtest::Libbz2Decoded reference = vxtest::Libbz2Decode(recipe.stream, OUTPUT_LIMIT);
    if (reference.status == Bzip2Status::NoMemory) abort(); // libbz2 itself failed: no verdict to compare

    // With an expected size (for a good stream only), the outcome follows from libbz2's output size.
    bool expectSize = recipe.expectSize && !reference.overLimit && reference.status == Bzip2Status::Ok;
    uint64_t whole = reference.output.size(), expectedSize = whole;
    Bzip2Status expected = reference.status;
    if (expectSize) {
        const int64_t offs[] = {0, 1, -1, -int64_t(whole / 2) - 1};
        int64_t off = offs[recipe.sizeOff];
        if (off < 0 && uint64_t(-off) > whole) off = -int64_t(whole);
        expectedSize = uint64_t(int64_t(whole) + off);
        expected = off == 0 ? Bzip2Status::Ok : off > 0 ? Bzip2Status::OutputTooShort : Bzip2Status::OutputTooLong;
    }

    vxtest::BlockDecoded first;
    for (unsigned jobs : JOB_COUNTS) {
        vxtest::BlockDecoded decoded = Decode(recipe, jobs, expectSize, expectedSize);
        const Bzip2Status status = decoded.result.status;
        if (decoded.result.bytesOut != decoded.output.size()) Fail("bytesOut is not the output given", jobs);
        if (decoded.result.bytesIn > recipe.stream.size()) Fail("bytesIn is more than the stream", jobs);
        // Where a failing stream falls back to one stream, unchecked output goes on as libbz2 makes it, and
        // how much of a damaged block libbz2 gives before it notices depends on the size of its output
        // buffer: either output may then be the longer, but one is the start of the other.
        bool unchecked = decoded.result.wholeStreamDecode && status != Bzip2Status::Ok &&
                         status != Bzip2Status::TrailingData && status != Bzip2Status::OutputTooShort;
        if (!(IsPrefix(decoded.output, reference.output) ||
              (unchecked && !reference.overLimit && IsPrefix(reference.output, decoded.output)))) {
            size_t differ = 0;
            while (differ < decoded.output.size() && differ < reference.output.size() &&
                   decoded.output[differ] == reference.output[differ])
                differ++;
            fprintf(stderr, "codec decode: %s, %zu bytes, %llu blocks, %llu merges%s; libbz2 %s, %zu bytes; first difference at %zu\n",
                    vxcodec::Bzip2StatusText(status), decoded.output.size(), (unsigned long long)decoded.result.blocks,
                    (unsigned long long)decoded.result.merges, decoded.result.wholeStreamDecode ? ", decoded as one stream" : "",
                    vxcodec::Bzip2StatusText(reference.status), reference.output.size(), differ);
            Fail("output is not a prefix of libbz2's", jobs);
        }
        if (reference.overLimit) {
            // Past the limit the sink refuses; before it a failing block may end the decode.
            if (status == Bzip2Status::Ok) Fail("Ok for a stream whose output the sink refused", jobs);
        } else {
            if (status != expected) {
                fprintf(stderr, "codec decode, %u jobs: %s where libbz2 gives %s\n", jobs, vxcodec::Bzip2StatusText(status),
                        vxcodec::Bzip2StatusText(expected));
                abort();
            }
            if (expectSize && decoded.output.size() > expectedSize) Fail("output beyond the expected size", jobs);
            if (expected == Bzip2Status::Ok || expected == Bzip2Status::OutputTooShort ||
                expected == Bzip2Status::TrailingData) {
                if (decoded.output.size() != whole) Fail("not all of libbz2's output", jobs);
            }
        }
        if (jobs == JOB_COUNTS[0]) {
            first = std::move(decoded);
        } else if (!reference.overLimit) {
            // A decode that falls back to one stream hands on unchecked output only while the data are not all
            // read, which depends on the window, so on a failing stream only then may the output differ.
            bool complete = status == Bzip2Status::Ok || status == Bzip2Status::TrailingData ||
                            status == Bzip2Status::OutputTooShort;
            bool sameOutputDue = complete || !(decoded.result.wholeStreamDecode || first.result.wholeStreamDecode);
            if (status != first.result.status || (sameOutputDue && decoded.output != first.output)) {
                for (const vxtest::BlockDecoded *d : {&first, &decoded})
                    fprintf(stderr, "codec decode: %s, %zu bytes, %llu blocks, %llu merges%s\n",
                            vxcodec::Bzip2StatusText(d->result.status), d->output.size(),
                            (unsigned long long)d->result.blocks, (unsigned long long)d->result.merges,
                            d->result.wholeStreamDecode ? ", decoded as one stream" : "");
                fprintf(stderr, "codec decode: libbz2 %s, %zu bytes\n", vxcodec::Bzip2StatusText(reference.status),
                        reference.output.size());
                Fail("outcome or output differs from one job's", jobs);
            }
        }
    }
    return 0;
}
