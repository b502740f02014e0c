// Decoding one entry's data from the archive's current position into a sink: stored bytes as
// they are, or one bzip2 stream. Shared by extraction (sink: the output file) and verification.
#pragma once

#include <stdint.h>

// Chunk size of every copy: fixed memory per entry.
static const unsigned long VX_COPY_CHUNK = 0x6000;

// Why a copy failed; 0 is success.
enum : uint32_t {
    VX_COPY_OK = 0,
    VX_COPY_NO_MEMORY = 1,     // a copy buffer cannot be allocated
    VX_COPY_READ_ERROR = 2,    // reading the archive failed
    VX_COPY_WRITE_ERROR = 3,   // the sink took fewer bytes than given
    VX_COPY_BZIP2_INIT = 4,    // the decompressor cannot be set up
    VX_COPY_BZIP2_DATA = 5,    // the bzip2 stream is corrupt
    VX_COPY_DATA_SHORT = 6,    // the entry's data end before its content does
    VX_COPY_DATA_LONG = 7,     // bytes follow the end of the bzip2 stream inside the entry
};

const char *VXCopyResultText(uint32_t result);

// Where decoded bytes go; write returns the number of bytes taken.
struct VXSink {
    long (*write)(void *context, const void *data, unsigned long size);
    void *context;
};

// A sink over a runtime file handle (the context is the handle's address).
VXSink VXHandleSink(int *handle);

// compSize stored bytes from handle to sink. A short read writes what was read and fails.
uint32_t VXCopyStoredData(int handle, uint32_t compSize, VXSink sink);

// One bzip2 stream of compSize bytes from handle, decompressed into sink.
uint32_t VXCopyBzip2Data(int handle, uint32_t compSize, VXSink sink);
