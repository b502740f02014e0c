// The probe and the block-wise header scan, with the per-offset search it must agree with.
#include "archive/header_search.h"

#include "archive/file_read.h"
#include "support/errors.h"

#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace {

const unsigned long SCAN_BLOCK = 64 * 1024;
const unsigned MAGIC_TAIL = 3; // bytes a candidate needs behind its first byte

// Clears header and reads it at offset, as each step of the per-offset search does.
long ReadHeaderAt(int handle, uint32_t offset, VXArchiveHeader *header) {
    memset(header, 0, sizeof *header);
    if (!VXSeekTo(handle, offset)) return -2;
    return VXReadFull(handle, header, sizeof *header);
}

// First offset in bytes[0..count) where the magic stands completely, or -1.
long FindMagic(const uint8_t *bytes, unsigned long count) {
    if (count <= MAGIC_TAIL) return -1;
    const uint8_t *p = bytes;
    const uint8_t *last = bytes + count - MAGIC_TAIL; // candidates start before this
    while (p < last) {
        p = static_cast<const uint8_t *>(memchr(p, VX_ARCHIVE_MAGIC[0], size_t(last - p)));
        if (!p) return -1;
        if (VXHasArchiveMagic(p)) return long(p - bytes);
        p++;
    }
    return -1;
}

// What the per-offset search leaves when it finds nothing. A file that ends below the limit
// ends it with a read of no bytes at the end of the file; a longer file with the read at the
// last offset.
uint32_t NotFound(int handle, VXArchiveHeader *header, uint64_t endOfFile, bool endSeen) {
    if (endSeen && endOfFile < VX_SCAN_LIMIT) {
        memset(header, 0, sizeof *header);
        return VXSeekTo(handle, (long long)endOfFile) ? SFXERR_NO_ARCHIVE : SFXERR_SEEK;
    }
    long n = ReadHeaderAt(handle, VX_SCAN_LIMIT - 1, header);
    return n == -2 ? SFXERR_SEEK : SFXERR_NO_ARCHIVE;
}

} // namespace

bool VXProbeArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset) {
    long length = _filelength(handle);
    if (length < long(VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE)) return false;
    uint32_t probe = VXProbePosition(uint64_t(length));
    if (ReadHeaderAt(handle, probe, header) <= 0 || !VXHasArchiveMagic(header->magic)) return false;
    *offset = probe;
    return true;
}

uint32_t VXScanArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset) {
    uint8_t *block = static_cast<uint8_t *>(malloc(SCAN_BLOCK));
    if (!block) return SFXERR_NO_MEMORY;
    uint32_t pos = 0; // first offset not yet examined
    uint32_t result = 0;
    while (pos < VX_SCAN_LIMIT) {
        if (!VXSeekTo(handle, pos)) {
            result = SFXERR_SEEK;
            break;
        }
        unsigned long want = VX_SCAN_LIMIT - pos + MAGIC_TAIL;
        if (want > SCAN_BLOCK) want = SCAN_BLOCK;
        long got = VXReadFull(handle, block, want);
        if (got < 0) {
            memset(header, 0, sizeof *header);
            result = SFXERR_NO_ARCHIVE;
            break;
        }
        long hit = FindMagic(block, (unsigned long)got);
        if (hit >= 0 && pos + uint32_t(hit) < VX_SCAN_LIMIT) {
            *offset = pos + uint32_t(hit);
            long n = ReadHeaderAt(handle, *offset, header);
            result = n == -2 ? uint32_t(SFXERR_SEEK) : n <= 0 ? uint32_t(SFXERR_NO_ARCHIVE) : 0u;
            break;
        }
        if ((unsigned long)got < want) {
            result = NotFound(handle, header, uint64_t(pos) + uint64_t(got), true);
            break;
        }
        pos += uint32_t(got) - MAGIC_TAIL;
    }
    if (pos >= VX_SCAN_LIMIT) result = NotFound(handle, header, 0, false);
    free(block);
    return result;
}

uint32_t VXScanArchiveHeaderPerOffset(int handle, VXArchiveHeader *header, uint32_t *offset) {
    for (uint32_t i = 0; i < VX_SCAN_LIMIT; i++) {
        if (_lseek(handle, long(i), _SEEK_SET) == -1) return SFXERR_SEEK;
        memset(header, 0, sizeof *header);
        long n = _read(handle, header, sizeof *header);
        if (n <= 0) return SFXERR_NO_ARCHIVE;
        if (VXHasArchiveMagic(header->magic)) {
            *offset = i;
            return 0;
        }
    }
    return SFXERR_NO_ARCHIVE;
}

uint32_t VXFindArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset) {
    if (VXProbeArchiveHeader(handle, header, offset)) return 0;
    return VXScanArchiveHeader(handle, header, offset);
}
