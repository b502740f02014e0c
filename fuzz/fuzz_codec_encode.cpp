// The block-parallel bzip2 encoder on arbitrary data (with the default coder): the same stream at every thread
// count, which libbz2 decodes to the data, as does the block decoder, with bytesIn and bytesOut as given, and
// which CompressStream makes of the data in one call.
//   byte 0   level 1 to 9 (1 when the data are repeated)
//   byte 1   size of the writes: 0 one write, else byte * 97 + 1
//   byte 2   low 2 bits: the data repeated to that many times 0.6 of a piece, so that they span several;
//            bit 2: mixed with noise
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

[[noreturn]] void Fail(const char *what, unsigned jobs) {
    fprintf(stderr, "codec encode, %u jobs: %s\n", jobs, what);
    abort();
}

struct Encoded {
    std::string stream;
    uint64_t bytesIn = 0, bytesOut = 0;
};

Encoded Encode(const std::string &data, int level, unsigned jobs, size_t chunk) {
    Encoded encoded;
    vxcodec::Bzip2BlockEncoder encoder(level, jobs, [&](const unsigned char *bytes, size_t count) {
        encoded.stream.append(reinterpret_cast<const char *>(bytes), count);
        return true;
    });
    if (chunk == 0) chunk = std::max<size_t>(data.size(), 1);
    for (size_t at = 0; at < data.size(); at += chunk)
        if (encoder.write(data.data() + at, std::min(chunk, data.size() - at)) != Bzip2Status::Ok)
            Fail("a write failed", jobs);
    if (encoder.finish() != Bzip2Status::Ok) Fail("finish failed", jobs);
    encoded.bytesIn = encoder.bytesIn();
    encoded.bytesOut = encoder.bytesOut();
    return encoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t header[3] = {};
    memcpy(header, data, std::min(size, sizeof header));
    size_t at = std::min(size, sizeof header);
    std::string payload(reinterpret_cast<const char *>(data + at), size - at);
    unsigned repeats = header[2] & 3;
    int level = repeats ? 1 : 1 + header[0] % 9;
    size_t length = std::max(payload.size(), size_t(repeats * 0.6 * double(vxcodec::Bzip2BlockEncoder::PieceSize(level))));
    std::string plain(length, '\0');
    uint32_t noise = 777;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = payload.empty() ? static_cast<unsigned char>(i / 3000) : payload[i % payload.size()];
        if (header[2] & 4) {
            noise = noise * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(byte ^ (noise >> 29));
        }
        plain[i] = static_cast<char>(byte);
    }
    size_t chunk = header[1] ? size_t(header[1]) * 97 + 1 : 0;

    Encoded first;
    for (unsigned jobs : JOB_COUNTS) {
        Encoded encoded = Encode(plain, level, jobs, chunk);
        if (encoded.bytesIn != plain.size()) Fail("bytesIn is not the data's size", jobs);
        if (encoded.bytesOut != encoded.stream.size()) Fail("bytesOut is not the stream's size", jobs);
        if (jobs == JOB_COUNTS[0]) {
            first = std::move(encoded);
            vxtest::Libbz2Decoded library = vxtest::Libbz2Decode(first.stream);
            if (library.status != Bzip2Status::Ok) Fail("libbz2 does not take the stream", jobs);
            if (library.output != plain) Fail("libbz2 decodes the stream to other data", jobs);
            vxcodec::Bzip2BlockDecoder decoder(2);
            size_t given = 0;
            std::string decoded;
            vxcodec::Bzip2DecodeResult result = decoder.decode(
                [&](unsigned char *buffer, size_t capacity) -> long long {
                    size_t count = std::min(capacity, first.stream.size() - given);
                    memcpy(buffer, first.stream.data() + given, count);
                    given += count;
                    return (long long)count;
                },
                [&](const unsigned char *bytes, size_t count) {
                    decoded.append(reinterpret_cast<const char *>(bytes), count);
                    return true;
                });
            if (result.status != Bzip2Status::Ok || decoded != plain) Fail("the block decoder disagrees", jobs);
            // A small file's whole compression with the own coder: the very stream of the block encoder.
            vxcodec::ByteBuffer whole;
            if (vxcodec::kDefaultPieceCoder == vxcodec::Bzip2PieceCoder::Own &&
                (vxcodec::CompressStream(level, reinterpret_cast<const unsigned char *>(plain.data()), plain.size(),
                                         whole, nullptr) != Bzip2Status::Ok ||
                 std::string(reinterpret_cast<const char *>(whole.data()), whole.size()) != first.stream))
                Fail("CompressStream differs from the block encoder", jobs);
        } else if (encoded.stream != first.stream) {
            Fail("the stream differs from one job's", jobs);
        }
    }
    return 0;
}
