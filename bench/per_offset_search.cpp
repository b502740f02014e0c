// Probe, then seek and read 532 bytes at each offset below the scan limit.
#include "bench/per_offset_search.h"

#include "archive/header_search.h"
#include "support/errors.h"

#include <io.h>
#include <string.h>

namespace {

// One step of the search: clear the header, seek, read a whole header's worth.
long ReadAt(int handle, uint32_t offset, VXArchiveHeader *header) {
    memset(header, 0, sizeof *header);
    if (_lseek(handle, long(offset), _SEEK_SET) == -1) return -2;
    return _read(handle, header, sizeof *header);
}

} // namespace

uint32_t ReferenceFindArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset) {
    long length = _filelength(handle);
    if (length >= long(VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE)) {
        uint32_t probe = VXProbePosition(uint64_t(length));
        if (ReadAt(handle, probe, header) > 0 && VXHasArchiveMagic(header->magic)) {
            *offset = probe;
            return 0;
        }
    }
    for (uint32_t i = 0; i < VX_SCAN_LIMIT; i++) {
        long n = ReadAt(handle, i, header);
        if (n == -2) return SFXERR_SEEK;
        if (n <= 0) return SFXERR_NO_ARCHIVE;
        if (VXHasArchiveMagic(header->magic)) {
            *offset = i;
            return 0;
        }
    }
    return SFXERR_NO_ARCHIVE;
}
