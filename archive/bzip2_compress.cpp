// The bzip2 encoder of the method table, apart from the writer: the stub links the table, and
// with it this, but never the code that writes archive headers.
#include "archive/writer.h"

#include <bzlib.h>
#include <stdlib.h>
#include <string.h>

namespace {

const size_t COMPRESS_CHUNK = 1u << 20; // input per step of the compressor's progress

} // namespace

VXWriteResult VXCompressBzip2(const void *data, size_t size, int level, char **out, uint32_t *outSize,
                              const VXProgress *progress) {
    *out = nullptr;
    *outSize = 0;
    if (level < 1 || level > 9) return VX_WRITE_BAD_ARGUMENT;
    if (size > 0xFFFFFFFFu) return VX_WRITE_TOO_LARGE;
    // bzip2's own bound for one buffer: 1% and 600 bytes more than the input.
    unsigned long long room = size + size / 100 + 601;
    if (room > 0xFFFFFFFFu) return VX_WRITE_TOO_LARGE;
    char *buffer = static_cast<char *>(malloc(size_t(room)));
    if (!buffer) return VX_WRITE_NO_MEMORY;
    bz_stream stream;
    memset(&stream, 0, sizeof stream);
    int status = BZ2_bzCompressInit(&stream, level, 0, 0);
    if (status != BZ_OK) {
        free(buffer);
        return status == BZ_MEM_ERROR ? VX_WRITE_NO_MEMORY : VX_WRITE_BZIP2;
    }
    stream.next_out = buffer;
    stream.avail_out = unsigned(room);
    // Fed a megabyte at a time, so that progress moves inside a large file; bzip2 cuts its
    // blocks by their size alone, so the output is that of one call over the whole input.
    const char *input = static_cast<const char *>(data);
    size_t done = 0;
    bool finished = false;
    while (!finished) {
        size_t chunk = size - done < COMPRESS_CHUNK ? size - done : COMPRESS_CHUNK;
        bool last = done + chunk == size;
        stream.next_in = const_cast<char *>(input + done);
        stream.avail_in = unsigned(chunk);
        do {
            status = BZ2_bzCompress(&stream, last ? BZ_FINISH : BZ_RUN);
        } while (stream.avail_out != 0 && (last ? status == BZ_FINISH_OK : status == BZ_RUN_OK && stream.avail_in != 0));
        bool through = last ? status == BZ_STREAM_END : status == BZ_RUN_OK && stream.avail_in == 0;
        if (!through) break;
        done += chunk;
        VXAdvance(progress, (unsigned long)chunk);
        finished = last;
    }
    BZ2_bzCompressEnd(&stream);
    if (!finished) {
        free(buffer);
        return status == BZ_MEM_ERROR ? VX_WRITE_NO_MEMORY : VX_WRITE_BZIP2;
    }
    *out = buffer;
    *outSize = uint32_t(room) - stream.avail_out;
    return VX_WRITE_OK;
}
