// Decoding one entry's data from the archive's current position into a sink: stored bytes as
// they are, or one bzip2 stream, never more than the entry's declared size. Shared by
// extraction (sink: the output file), verification and the tools.
#pragma once

#include "archive/records.h"

#include <stdint.h>

// Chunk size of every copy: fixed memory per entry.
static const unsigned long VX_COPY_CHUNK = 0x6000;

// Why a copy failed; 0 is success. A type of its own, as std::byte is one (a scoped enum whose
// values are the named constants), so that it converts to no other code: a copy's result put
// where a writer's, an OS/2 code or a codec status is meant does not compile (8 is a full disk
// here and ERROR_NOT_ENOUGH_MEMORY in OS/2). uint32_t(result) gives the number.
enum class VXCopyResult : uint32_t {};
constexpr VXCopyResult VX_COPY_OK{0};
constexpr VXCopyResult VX_COPY_NO_MEMORY{1};    // a copy buffer cannot be allocated
constexpr VXCopyResult VX_COPY_READ_ERROR{2};   // reading the archive failed
constexpr VXCopyResult VX_COPY_WRITE_ERROR{3};  // the sink took fewer bytes than given
constexpr VXCopyResult VX_COPY_BZIP2_INIT{4};   // the decompressor cannot be set up
constexpr VXCopyResult VX_COPY_BZIP2_DATA{5};   // the bzip2 stream is corrupt
constexpr VXCopyResult VX_COPY_DATA_SHORT{6};   // the entry's data end before its content does
constexpr VXCopyResult VX_COPY_DATA_LONG{7};    // bytes follow the end of the bzip2 stream inside the entry
constexpr VXCopyResult VX_COPY_DISK_FULL{8};    // the sink failed for a full disk (a used-up quota, the size limit)
constexpr VXCopyResult VX_COPY_LONGER{9};       // the data decode to more than the declared size
constexpr VXCopyResult VX_COPY_SHORTER{10};     // the data decode to fewer bytes than the declared size
constexpr VXCopyResult VX_COPY_BAD_METHOD{11};  // a method the table does not know: nothing was read

const char *VXCopyResultText(VXCopyResult result);

// True when errno tells of a full disk, a used-up quota or the file-size limit.
bool VXErrnoMeansDiskFull();
// The result of a failed write as errno tells it: VX_COPY_DISK_FULL or VX_COPY_WRITE_ERROR.
VXCopyResult VXCopyWriteFailure();

// Where decoded bytes go; write returns the number of bytes taken (a file sink sets errno
// when it takes fewer).
struct VXSink {
    long (*write)(void *context, const void *data, unsigned long size);
    void *context;
};

// A sink over a runtime file handle (the context is the handle's address).
VXSink VXHandleSink(int *handle);

// The entry's data, which start at handle's position, into sink by the decoder of the header's
// method (archive/methods.h), VX_COPY_BAD_METHOD for one not in its table. The sink
// gets at most the declared size: data that decode to more fail with VX_COPY_LONGER as soon as
// the excess shows, without decoding the rest; fewer fail with VX_COPY_SHORTER once the data are
// through.
VXCopyResult VXDecodeEntry(int handle, const VXFileHeader &header, VXSink sink);

// The decoders of the format's own methods: compSize stored bytes as they are (a short read
// writes what was read and fails), and one bzip2 stream of compSize bytes.
VXCopyResult VXCopyStoredData(int handle, uint32_t compSize, uint32_t size, VXSink sink);
VXCopyResult VXCopyBzip2Data(int handle, uint32_t compSize, uint32_t size, VXSink sink);
