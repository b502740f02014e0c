// Finds the 48-bit signatures of bzip2 (block start, end of stream) at any bit position. A table
// indexed by two bytes gives the bit phases at which a signature could cover them, so most bytes
// cost one lookup; candidates are then compared in full.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

enum class Signature { None, Block, End };

// The signature whose 48 bits start at bit position bit of bytes (which must hold them).
Signature SignatureAt(const unsigned char *bytes, uint64_t bit);

// The first position at or after fromBit where a signature starts, among the positions whose
// byte has 7 more bytes after it in size (those are all looked at when it returns false).
bool FindSignature(const unsigned char *bytes, size_t size, uint64_t fromBit, uint64_t *bit, Signature *kind);

// The first bit position FindSignature cannot look at in size bytes.
inline uint64_t ScanLimitBit(size_t size) { return size >= 8 ? uint64_t(size - 7) * 8 : 0; }

} // namespace vxcodec
