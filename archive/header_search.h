// Locating the archive header in a file: the probe near the end, then the scan of the first
// 200000 bytes. Each works on an open handle and leaves the file just behind the header read.
#pragma once

#include "archive/records.h"

#include <stdint.h>

// A header the scan is to find begins below this offset.
static const uint32_t VX_SCAN_LIMIT = 200000;

// The probe position of a file of the given length: the last multiple of 512 that leaves room
// for a header and its extension. Only meaningful for lengths of at least 572.
inline uint32_t VXProbePosition(uint64_t length) {
    return ((uint32_t(length) - (VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE)) >> 9) << 9;
}

inline bool VXHasArchiveMagic(const void *bytes) {
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    return b[0] == VX_ARCHIVE_MAGIC[0] && b[1] == VX_ARCHIVE_MAGIC[1] && b[2] == VX_ARCHIVE_MAGIC[2] &&
           b[3] == VX_ARCHIVE_MAGIC[3];
}

// Reads 532 bytes at the probe position into header; true when they start with the magic.
// Files shorter than 572 bytes are not probed (false, nothing read).
bool VXProbeArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset);

// The first offset below VX_SCAN_LIMIT where the magic stands. The result is that of seeking
// and reading 532 bytes at every offset in turn (0, SFXERR_SEEK or SFXERR_NO_ARCHIVE, the same
// header bytes and file position), but the range is read in large blocks.
uint32_t VXScanArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset);

// That per-offset search itself: one seek and one read per offset. Reference for tests and
// benchmarks; the reader does not use it.
uint32_t VXScanArchiveHeaderPerOffset(int handle, VXArchiveHeader *header, uint32_t *offset);

// The probe, then the scan. offset receives the header's position when one is found.
uint32_t VXFindArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset);
