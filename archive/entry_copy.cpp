// The stored and bzip2 copy loops, in chunks of 0x6000 bytes.
#include "archive/entry_copy.h"

#include <bzlib.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace {

long WriteToHandle(void *context, const void *data, unsigned long size) {
    return _write(*static_cast<int *>(context), data, size);
}

bool SinkAll(VXSink sink, const void *data, unsigned long size) {
    return sink.write(sink.context, data, size) == long(size);
}

unsigned long NextChunk(uint32_t remaining) {
    return remaining < VX_COPY_CHUNK ? remaining : VX_COPY_CHUNK;
}

// Decompresses every byte of avail input; writes each piece of output to the sink.
uint32_t DecompressInput(bz_stream *stream, char *out, VXSink sink, int *status) {
    do {
        stream->next_out = out;
        stream->avail_out = unsigned(VX_COPY_CHUNK);
        *status = BZ2_bzDecompress(stream);
        if (*status < 0) return VX_COPY_BZIP2_DATA;
        unsigned long produced = VX_COPY_CHUNK - stream->avail_out;
        if (produced && !SinkAll(sink, out, produced)) return VX_COPY_WRITE_ERROR;
    } while (stream->avail_in != 0 && *status != BZ_STREAM_END);
    return VX_COPY_OK;
}

// Runs the stream over the entry's data; the first chunk is already in the input buffer.
uint32_t RunStream(int handle, bz_stream *stream, char *in, char *out, uint32_t remaining, VXSink sink) {
    int status = BZ_OK;
    while (stream->avail_in != 0) {
        uint32_t result = DecompressInput(stream, out, sink, &status);
        if (result) return result;
        if (status == BZ_STREAM_END) {
            // Bytes left over, in this chunk or in the entry, belong to no stream.
            return stream->avail_in != 0 || remaining != 0 ? VX_COPY_DATA_LONG : VX_COPY_OK;
        }
        unsigned long chunk = NextChunk(remaining);
        long got = _read(handle, in, chunk);
        if (got < 0) return VX_COPY_READ_ERROR;
        remaining -= uint32_t(chunk);
        stream->next_in = in;
        stream->avail_in = unsigned(got);
    }
    return VX_COPY_DATA_SHORT;
}

} // namespace

const char *VXCopyResultText(uint32_t result) {
    switch (result) {
    case VX_COPY_OK: return "ok";
    case VX_COPY_NO_MEMORY: return "out of memory";
    case VX_COPY_READ_ERROR: return "read error";
    case VX_COPY_WRITE_ERROR: return "write failed";
    case VX_COPY_BZIP2_INIT: return "bzip2 decompressor cannot be set up";
    case VX_COPY_BZIP2_DATA: return "corrupt bzip2 data";
    case VX_COPY_DATA_SHORT: return "data end early";
    case VX_COPY_DATA_LONG: return "data continue after the bzip2 stream";
    }
    return "copy failed";
}

VXSink VXHandleSink(int *handle) { return VXSink{WriteToHandle, handle}; }

uint32_t VXCopyStoredData(int handle, uint32_t compSize, VXSink sink) {
    char *buffer = static_cast<char *>(malloc(VX_COPY_CHUNK));
    if (!buffer) return VX_COPY_NO_MEMORY;
    uint32_t result = VX_COPY_OK;
    uint32_t remaining = compSize;
    while (remaining != 0 && result == VX_COPY_OK) {
        unsigned long chunk = NextChunk(remaining);
        long got = _read(handle, buffer, chunk);
        if (got < 0) {
            result = VX_COPY_READ_ERROR;
        } else if (got > 0 && !SinkAll(sink, buffer, (unsigned long)got)) {
            result = VX_COPY_WRITE_ERROR;
        } else if ((unsigned long)got < chunk) {
            result = VX_COPY_DATA_SHORT; // the archive ends inside the entry
        }
        remaining -= uint32_t(chunk);
    }
    free(buffer);
    return result;
}

uint32_t VXCopyBzip2Data(int handle, uint32_t compSize, VXSink sink) {
    if (compSize == 0) return VX_COPY_OK; // an empty entry: nothing to decode
    char *in = static_cast<char *>(malloc(VX_COPY_CHUNK));
    char *out = static_cast<char *>(malloc(VX_COPY_CHUNK));
    if (!in || !out) {
        free(in);
        free(out);
        return VX_COPY_NO_MEMORY;
    }
    uint32_t result = VX_COPY_OK;
    bz_stream stream;
    memset(&stream, 0, sizeof stream); // null allocator fields: the library's own allocation
    unsigned long chunk = NextChunk(compSize);
    long got = _read(handle, in, chunk);
    if (got < 0) {
        result = VX_COPY_READ_ERROR;
    } else if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        result = VX_COPY_BZIP2_INIT;
    } else {
        stream.next_in = in;
        stream.avail_in = unsigned(got);
        result = RunStream(handle, &stream, in, out, compSize - uint32_t(chunk), sink);
        BZ2_bzDecompressEnd(&stream);
    }
    free(in);
    free(out);
    return result;
}
