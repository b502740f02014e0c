// Self-installing files: stub, the archive moved behind it as revision 4, and a header copy
// at the probe position so that the reader finds the archive without a scan.
#include "archive/writer.h"

#include "archive/file_read.h"
#include "archive/header_search.h"

#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace {

const unsigned long COPY_CHUNK = 64 * 1024;
const long long MAX_OFFSET = 0x7FFFFFFF;

bool WriteAll(int handle, const void *data, unsigned long size) {
    // Size 0 succeeds without a write, which PadToProbe needs when no padding is due.
    return size == 0 || _write(handle, data, size) == long(size);
}

// Copies everything from in's current position to its end; *copied counts the bytes.
VXWriteResult CopyRest(int in, int out, char *buffer, long long *copied) {
    for (;;) {
        long got = VXReadFull(in, buffer, COPY_CHUNK);
        if (got < 0) return VX_WRITE_IO_ERROR;
        if (got == 0) return VX_WRITE_OK;
        if (!WriteAll(out, buffer, (unsigned long)got)) return VXWriteFailure();
        *copied += got;
    }
}

// Copies exactly size bytes from in's current position.
VXWriteResult CopyExact(int in, int out, char *buffer, long long size) {
    while (size > 0) {
        unsigned long chunk = size < (long long)COPY_CHUNK ? (unsigned long)size : COPY_CHUNK;
        if (VXReadFull(in, buffer, chunk) != long(chunk)) return VX_WRITE_NOT_ARCHIVE;
        if (!WriteAll(out, buffer, chunk)) return VXWriteFailure();
        size -= chunk;
    }
    return VX_WRITE_OK;
}

// The plain archive's header (at offset 0) and where its script begins.
VXWriteResult ReadPlainHeader(int archive, VXArchiveHeader *header, long long *bodyStart) {
    memset(header, 0, sizeof *header);
    if (!VXSeekTo(archive, 0) || VXReadFull(archive, header, sizeof *header) != long(sizeof *header))
        return VX_WRITE_NOT_ARCHIVE;
    if (!VXHasArchiveMagic(header->magic) || (header->revision != 3 && header->revision != 4))
        return VX_WRITE_NOT_ARCHIVE;
    *bodyStart = VX_ARCHIVE_HEADER_SIZE;
    if (header->revision == 4) {
        VXArchiveHeaderExt ext;
        memset(&ext, 0, sizeof ext);
        if (VXReadFull(archive, &ext, sizeof ext) != long(sizeof ext)) return VX_WRITE_NOT_ARCHIVE;
        if (ext.archiveOffset != 0 || ext.extSize != VX_HEADER_EXT_SIZE) return VX_WRITE_NOT_ARCHIVE;
        *bodyStart += VX_HEADER_EXT_SIZE;
    }
    return VX_WRITE_OK;
}

// Package headers with their offsets moved by delta.
VXWriteResult CopyPackageHeaders(int in, int out, int count, long long delta) {
    for (int i = 0; i < count; i++) {
        VXPackHeader package;
        if (VXReadFull(in, &package, sizeof package) != long(sizeof package)) return VX_WRITE_NOT_ARCHIVE;
        long long moved = (long long)package.offset + delta;
        if (moved < 0 || moved > MAX_OFFSET) return VX_WRITE_TOO_LARGE;
        package.offset = int32_t(moved);
        if (!WriteAll(out, &package, sizeof package)) return VXWriteFailure();
    }
    return VX_WRITE_OK;
}

VXWriteResult WriteHeaderWithExt(int out, VXArchiveHeader header, uint32_t archiveOffset) {
    header.revision = 4;
    VXArchiveHeaderExt ext;
    memset(&ext, 0, sizeof ext);
    ext.extSize = VX_HEADER_EXT_SIZE;
    ext.archiveOffset = archiveOffset;
    if (!WriteAll(out, &header, sizeof header) || !WriteAll(out, &ext, sizeof ext)) return VXWriteFailure();
    return VX_WRITE_OK;
}

// Zeros up to the next multiple of 512, where the header copy goes.
VXWriteResult PadToProbe(int out, long long length, long long *probe) {
    static const char zeros[512] = {0};
    *probe = (length + 511) / 512 * 512;
    return WriteAll(out, zeros, (unsigned long)(*probe - length)) ? VX_WRITE_OK : VXWriteFailure();
}

VXWriteResult WriteSelfInstalling(int stub, int archive, int out, char *buffer) {
    VXArchiveHeader header;
    long long bodyStart = 0;
    VXWriteResult result = ReadPlainHeader(archive, &header, &bodyStart);
    if (result != VX_WRITE_OK) return result;
    long long stubLength = 0;
    if (!VXSeekTo(stub, 0)) return VX_WRITE_IO_ERROR;
    result = CopyRest(stub, out, buffer, &stubLength);
    if (result != VX_WRITE_OK) return result;
    if (header.packageCount < 0) return VX_WRITE_NOT_ARCHIVE;

    // Behind the stub the archive is revision 4: header, extension naming itself, body.
    long long delta = stubLength + VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE - bodyStart;
    result = WriteHeaderWithExt(out, header, uint32_t(stubLength));
    long long blocks = header.scriptCompSize + (header.extendedSize > 0 ? header.extendedSize : 0);
    if (result == VX_WRITE_OK) result = CopyExact(archive, out, buffer, blocks);
    if (result == VX_WRITE_OK) result = CopyPackageHeaders(archive, out, header.packageCount, delta);
    long long length = bodyStart + blocks + (long long)header.packageCount * VX_PACK_HEADER_SIZE + delta;
    long long rest = 0;
    if (result == VX_WRITE_OK) result = CopyRest(archive, out, buffer, &rest);
    if (result != VX_WRITE_OK) return result;
    long long probe = 0;
    result = PadToProbe(out, length + rest, &probe);
    if (result == VX_WRITE_OK && probe + VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE > 0xFFFFFFFFll)
        result = VX_WRITE_TOO_LARGE;
    if (result == VX_WRITE_OK) result = WriteHeaderWithExt(out, header, uint32_t(stubLength));
    return result;
}

} // namespace

VXWriteResult VXWriteSelfInstalling(int stubHandle, int archiveHandle, int outHandle) {
    char *buffer = static_cast<char *>(malloc(COPY_CHUNK));
    if (!buffer) return VX_WRITE_NO_MEMORY;
    VXWriteResult result = WriteSelfInstalling(stubHandle, archiveHandle, outHandle, buffer);
    free(buffer);
    return result;
}
