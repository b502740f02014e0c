// The archive checksum of file data: a reflected checksum over the polynomial 0xEBD88320,
// register starting at 0xFFFFFFFF, no final inversion. It can be fed in pieces.
#pragma once

#include <stddef.h>
#include <stdint.h>

static const uint32_t VX_CHECKSUM_START = 0xFFFFFFFFu;

// The register after feeding size bytes of data into register; chain calls for pieces. Takes the fastest
// method this CPU has.
uint32_t VXChecksumUpdate(uint32_t reg, const void *data, size_t size);

// The methods, all giving the same register: the table form runs everywhere; folding by carry-less
// multiplication runs where the CPU has it (x86 with PCLMULQDQ, found at run time).
enum VXChecksumMethod { VX_CHECKSUM_TABLE, VX_CHECKSUM_FOLDING };

// Whether this CPU runs method.
bool VXChecksumMethodAvailable(VXChecksumMethod method);

// VXChecksumUpdate by one method, for tests and benchmarks; a method the CPU lacks falls back to the table.
uint32_t VXChecksumUpdateBy(VXChecksumMethod method, uint32_t reg, const void *data, size_t size);

// The same result one byte at a time; the reference the fast path is measured against.
uint32_t VXChecksumUpdateBytewise(uint32_t reg, const void *data, size_t size);

// Checksum of one whole buffer.
inline uint32_t VXChecksum(const void *data, size_t size) {
    return VXChecksumUpdate(VX_CHECKSUM_START, data, size);
}

// The register after A followed by B, from the registers after each piece alone.
//   crcA     the register after feeding A into VX_CHECKSUM_START
//   crcB     the register after feeding B into VX_CHECKSUM_START (not into crcA)
//   lengthB  the number of bytes in B; A's length does not matter
// Equal to VXChecksumUpdate(crcA, B, lengthB). With lengthB 0, crcB must be VX_CHECKSUM_START and the result is
// crcA. Chained left to right it joins any number of pieces checked apart. Costs O(log lengthB), no data.
// Why it works: the register is linear over GF(2) in (register, data) except for its start value, so
// Update(r, B) = Z^n(r) ^ Update(0, B) with Z^n the effect of n zero bytes (multiplying by x^(8n) mod P);
// substituting crcB = Z^n(START) ^ Update(0, B) gives Z^n(crcA ^ START) ^ crcB.
uint32_t VXChecksumCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

// Entry i (0..255) of the byte table.
uint32_t VXChecksumTableEntry(unsigned i);
