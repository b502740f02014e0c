// The stored and bzip2 copy loops, in chunks of 0x6000 bytes, held to the declared size.
#include "archive/entry_copy.h"

#include "archive/methods.h"

#include <bzlib.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace {

long WriteToHandle(void *context, const void *data, unsigned long size) {
    return _write(*static_cast<int *>(context), data, size);
}

// The sink and the bytes it may still take.
struct Output {
    VXSink sink;
    uint32_t room;
};

VXCopyResult SinkAll(VXSink sink, const void *data, unsigned long size) {
    errno = 0; // a sink that fails without saying why is no full disk
    if (sink.write(sink.context, data, size) == long(size)) return VX_COPY_OK;
    return VXCopyWriteFailure();
}

// Passes size bytes on, or as many as there is room for and then fails.
VXCopyResult Emit(Output *out, const char *data, unsigned long size) {
    bool fits = size <= out->room;
    unsigned long taken = fits ? size : out->room;
    if (taken != 0) {
        VXCopyResult result = SinkAll(out->sink, data, taken);
        if (result != VX_COPY_OK) return result;
        out->room -= uint32_t(taken);
    }
    return fits ? VX_COPY_OK : VX_COPY_LONGER;
}

// A copy that went through must have filled the declared size.
VXCopyResult Filled(VXCopyResult result, const Output &out) {
    return result == VX_COPY_OK && out.room != 0 ? VX_COPY_SHORTER : result;
}

unsigned long NextChunk(uint32_t remaining) {
    return remaining < VX_COPY_CHUNK ? remaining : VX_COPY_CHUNK;
}

// Decompresses every byte of avail input; passes each piece of output on.
VXCopyResult DecompressInput(bz_stream *stream, char *buffer, Output *out, int *status) {
    do {
        stream->next_out = buffer;
        stream->avail_out = unsigned(VX_COPY_CHUNK);
        *status = BZ2_bzDecompress(stream);
        if (*status < 0) return VX_COPY_BZIP2_DATA;
        unsigned long produced = VX_COPY_CHUNK - stream->avail_out;
        if (produced) {
            VXCopyResult result = Emit(out, buffer, produced);
            if (result != VX_COPY_OK) return result;
        }
    } while (stream->avail_in != 0 && *status != BZ_STREAM_END);
    return VX_COPY_OK;
}

// Runs the stream over the entry's data; the first chunk is already in the input buffer.
VXCopyResult RunStream(int handle, bz_stream *stream, char *in, char *buffer, uint32_t remaining, Output *out) {
    int status = BZ_OK;
    while (stream->avail_in != 0) {
        VXCopyResult result = DecompressInput(stream, buffer, out, &status);
        if (result != VX_COPY_OK) return result;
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

const char *VXCopyResultText(VXCopyResult result) {
    switch (result) {
    case VX_COPY_OK: return "ok";
    case VX_COPY_NO_MEMORY: return "out of memory";
    case VX_COPY_READ_ERROR: return "read error";
    case VX_COPY_WRITE_ERROR: return "write failed";
    case VX_COPY_BZIP2_INIT: return "bzip2 decompressor cannot be set up";
    case VX_COPY_BZIP2_DATA: return "corrupt bzip2 data";
    case VX_COPY_DATA_SHORT: return "data end early";
    case VX_COPY_DATA_LONG: return "data continue after the bzip2 stream";
    case VX_COPY_DISK_FULL: return "disk full";
    case VX_COPY_LONGER: return "longer than declared";
    case VX_COPY_SHORTER: return "shorter than declared";
    case VX_COPY_BAD_METHOD: return "unknown compression method";
    }
    return "copy failed";
}

// A file past the size limit (EFBIG under `ulimit -f`, SIGXFSZ being ignored) is as full as a
// disk for the one who writes it.
bool VXErrnoMeansDiskFull() {
#ifdef EDQUOT
    if (errno == EDQUOT) return true;
#endif
    return errno == ENOSPC || errno == EFBIG;
}

VXCopyResult VXCopyWriteFailure() { return VXErrnoMeansDiskFull() ? VX_COPY_DISK_FULL : VX_COPY_WRITE_ERROR; }

VXSink VXHandleSink(int *handle) { return VXSink{WriteToHandle, handle}; }

VXCopyResult VXCopyStoredData(int handle, uint32_t compSize, uint32_t size, VXSink sink) {
    char *buffer = static_cast<char *>(malloc(VX_COPY_CHUNK));
    if (!buffer) return VX_COPY_NO_MEMORY;
    Output out = {sink, size};
    VXCopyResult result = VX_COPY_OK;
    uint32_t remaining = compSize;
    while (remaining != 0 && result == VX_COPY_OK) {
        unsigned long chunk = NextChunk(remaining);
        long got = _read(handle, buffer, chunk);
        if (got < 0) {
            result = VX_COPY_READ_ERROR;
            break;
        }
        if (got > 0) result = Emit(&out, buffer, (unsigned long)got);
        // A short read: the archive ends inside the entry.
        if (result == VX_COPY_OK && (unsigned long)got < chunk) result = VX_COPY_DATA_SHORT;
        remaining -= uint32_t(chunk);
    }
    free(buffer);
    return Filled(result, out);
}

VXCopyResult VXCopyBzip2Data(int handle, uint32_t compSize, uint32_t size, VXSink sink) {
    Output out = {sink, size};
    if (compSize == 0) return Filled(VX_COPY_OK, out); // an empty entry: nothing to decode
    char *in = static_cast<char *>(malloc(VX_COPY_CHUNK));
    char *buffer = static_cast<char *>(malloc(VX_COPY_CHUNK));
    if (!in || !buffer) {
        free(in);
        free(buffer);
        return VX_COPY_NO_MEMORY;
    }
    VXCopyResult result = VX_COPY_OK;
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
        result = RunStream(handle, &stream, in, buffer, compSize - uint32_t(chunk), &out);
        BZ2_bzDecompressEnd(&stream);
    }
    free(in);
    free(buffer);
    return Filled(result, out);
}

VXCopyResult VXDecodeEntry(int handle, const VXFileHeader &header, VXSink sink) {
    const VXMethod *method = VXFindMethod(header.method);
    return method ? method->decode(handle, header.compSize, header.size, sink) : VX_COPY_BAD_METHOD;
}
