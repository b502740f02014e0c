// Measuring aid for the block codec, not a test: codec_driver encode|decode JOBS [LEVEL [own|libbz2]]
// < IN > OUT streams standard input through the encoder (its pieces compressed by the codec's own
// block writer or by libbz2; the default coder when not given) or the decoder and prints the byte
// counts and status on standard error.
#include "codec/bzip2_blocks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// write(2) may take fewer bytes than it is given, so the loop moves on by what was taken until
// nothing is left. A count of 0 succeeds without a call. False tells the codec that the sink has
// refused.
bool WriteAll(const unsigned char *bytes, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(1, bytes, count);
        if (written <= 0) return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

// A single read, passed on as it is: the count may be short on a pipe, is 0 at the end of the
// input and negative on an error.
long long ReadSome(unsigned char *buffer, size_t capacity) { return ::read(0, buffer, capacity); }

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || (strcmp(argv[1], "encode") != 0 && strcmp(argv[1], "decode") != 0)) {
        fprintf(stderr, "usage: codec_driver encode|decode JOBS [LEVEL [own|libbz2]] < IN > OUT\n");
        return 2;
    }
    unsigned jobs = unsigned(atoi(argv[2]));
    if (strcmp(argv[1], "encode") == 0) {
        int level = argc > 3 ? atoi(argv[3]) : 9;
        vxcodec::Bzip2PieceCoder coder = vxcodec::kDefaultPieceCoder;
        if (argc > 4) coder = strcmp(argv[4], "own") == 0 ? vxcodec::Bzip2PieceCoder::Own : vxcodec::Bzip2PieceCoder::Libbz2;
        vxcodec::Bzip2BlockEncoder encoder(level, jobs, WriteAll, coder);
        static unsigned char buffer[1 << 20];
        vxcodec::Bzip2Status status = vxcodec::Bzip2Status::Ok;
        for (;;) {
            ssize_t count = ::read(0, buffer, sizeof buffer);
            if (count < 0) return 1;
            if (count == 0) break;
            if ((status = encoder.write(buffer, size_t(count))) != vxcodec::Bzip2Status::Ok) break;
        }
        if (status == vxcodec::Bzip2Status::Ok) status = encoder.finish();
        fprintf(stderr, "in %llu out %llu: %s\n", (unsigned long long)encoder.bytesIn(),
                (unsigned long long)encoder.bytesOut(), vxcodec::Bzip2StatusText(status));
        return status == vxcodec::Bzip2Status::Ok ? 0 : 1;
    }
    vxcodec::Bzip2BlockDecoder decoder(jobs);
    vxcodec::Bzip2DecodeResult result = decoder.decode(ReadSome, WriteAll);
    fprintf(stderr, "in %llu out %llu blocks %llu merges %llu%s: %s\n", (unsigned long long)result.bytesIn,
            (unsigned long long)result.bytesOut, (unsigned long long)result.blocks,
            (unsigned long long)result.merges, result.wholeStreamDecode ? " (as one stream)" : "",
            vxcodec::Bzip2StatusText(result.status));
    return result.status == vxcodec::Bzip2Status::Ok ? 0 : 1;
}
