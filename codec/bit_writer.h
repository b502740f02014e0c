// Bits in bzip2's order (most significant bit of each byte first): reading a field at any bit
// position, and appending bits at any bit position to a byte buffer. bzip2 blocks are bit
// strings, so joining and cutting streams is done with these.
#pragma once

#include "byte_buffer.h"

#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

// The count (at most 57) bits that start at bit position bit of bytes; reads only the bytes
// that hold them.
uint64_t ReadBits(const unsigned char *bytes, uint64_t bit, unsigned count);

class BitWriter {
public:
    explicit BitWriter(ByteBuffer &out) : out_(out) {}

    // The low count (at most 57) bits of value.
    bool putBits(uint64_t value, unsigned count);
    // count bits of src starting at bit position srcBit.
    bool putBitsFrom(const unsigned char *src, uint64_t srcBit, uint64_t count);
    // Zero bits up to the next byte boundary.
    bool padToByte();

    // Bytes that are complete: they can be handed on; the partial last byte stays.
    size_t completeBytes() const { return size_t(bits_ / 8); }
    void dropCompleteBytes();
    // Starts again on an empty buffer.
    void reset();

private:
    ByteBuffer &out_;
    uint64_t bits_ = 0;
};

} // namespace vxcodec
