// The archive checksum of file data: a reflected table checksum over the polynomial 0xEBD88320,
// register starting at 0xFFFFFFFF, no final inversion. It can be fed in pieces.
#pragma once

#include <stddef.h>
#include <stdint.h>

static const uint32_t VX_CHECKSUM_START = 0xFFFFFFFFu;

// The register after feeding size bytes of data into register; chain calls for pieces.
uint32_t VXChecksumUpdate(uint32_t reg, const void *data, size_t size);

// The same result one byte at a time; the reference the fast path is measured against.
uint32_t VXChecksumUpdateBytewise(uint32_t reg, const void *data, size_t size);

// Checksum of one whole buffer.
inline uint32_t VXChecksum(const void *data, size_t size) {
    return VXChecksumUpdate(VX_CHECKSUM_START, data, size);
}

// Entry i (0..255) of the byte table.
uint32_t VXChecksumTableEntry(unsigned i);
