// libbz2 as the reference; see bzip2_reference.h.
#include "testsupport/bzip2_reference.h"

#include <algorithm>
#include <bzlib.h>
#include <string.h>
#include <stdexcept>

namespace vxtest {

std::string Libbz2Compress(const std::string &input, int level) {
    std::string stream(input.size() + input.size() / 100 + 601, '\0'); // libbz2's bound for one call
    unsigned length = unsigned(stream.size());
    if (BZ2_bzBuffToBuffCompress(&stream[0], &length, const_cast<char *>(input.data()), unsigned(input.size()), level,
                                 0, 0) != BZ_OK)
        throw std::runtime_error("libbz2 could not compress");
    stream.resize(length);
    return stream;
}

Libbz2Decoded Libbz2Decode(const std::string &stream, size_t outputLimit) {
    using vxcodec::Bzip2Status;
    Libbz2Decoded decoded;
    bz_stream z = {};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) {
        decoded.status = Bzip2Status::NoMemory;
        return decoded;
    }
    z.next_in = const_cast<char *>(stream.data());
    z.avail_in = unsigned(stream.size());
    std::string out(65536, '\0');
    for (;;) {
        z.next_out = &out[0];
        z.avail_out = unsigned(out.size());
        int result = BZ2_bzDecompress(&z);
        decoded.output.append(out, 0, out.size() - z.avail_out);
        if (decoded.output.size() > outputLimit) {
            decoded.overLimit = true;
            break;
        }
        if (result == BZ_STREAM_END) {
            decoded.status = z.avail_in > 0 ? Bzip2Status::TrailingData : Bzip2Status::Ok;
            break;
        }
        if (result != BZ_OK) {
            decoded.status = result == BZ_MEM_ERROR ? Bzip2Status::NoMemory : Bzip2Status::Corrupt;
            break;
        }
        if (z.avail_in == 0 && z.avail_out > 0) {
            decoded.status = Bzip2Status::Truncated;
            break;
        }
    }
    BZ2_bzDecompressEnd(&z);
    return decoded;
}

BlockDecoded BlockDecode(const std::string &stream, const BlockDecodeCase &how) {
    BlockDecoded decoded;
    vxcodec::Bzip2BlockDecoder decoder(how.jobs);
    for (uint64_t bit : how.falseBoundaries) decoder.addFalseBoundaryForTest(bit);
    if (how.expectSize) decoder.expectSize(how.expectedSize);
    size_t at = 0;
    decoded.result = decoder.decode(
        [&](unsigned char *buffer, size_t capacity) -> long long {
            size_t count = std::min({capacity, how.readSize, stream.size() - at});
            memcpy(buffer, stream.data() + at, count);
            at += count;
            return (long long)count;
        },
        [&](const unsigned char *bytes, size_t count) {
            if (decoded.output.size() + count > how.outputLimit) return false;
            decoded.output.append(reinterpret_cast<const char *>(bytes), count);
            return true;
        });
    return decoded;
}

void BitString::put(uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bits.push_back((value >> i) & 1);
}

void BitString::putFrom(const unsigned char *bytes, uint64_t from, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) bits.push_back((bytes[(from + i) / 8] >> (7 - (from + i) % 8)) & 1);
}

void BitString::append(const BitString &more) { bits.insert(bits.end(), more.bits.begin(), more.bits.end()); }

std::string BitString::place(unsigned phase, char filler) const {
    std::string out((phase + bits.size() + 7) / 8 + 8, filler);
    for (size_t i = 0; i < bits.size(); i++) {
        unsigned char mask = static_cast<unsigned char>(0x80 >> ((phase + i) % 8));
        char &byte = out[(phase + i) / 8];
        byte = static_cast<char>(bits[i] ? (byte | mask) : (byte & ~mask));
    }
    return out;
}

} // namespace vxtest
