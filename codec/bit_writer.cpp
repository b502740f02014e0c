/*
 * Reads and appends bit fields that may start and end inside a byte. The writer keeps its buffer
 * at bits_ / 8 rounded up bytes, with the unused low bits of the last byte zero, so new bits can
 * be ORed in. Both append methods reserve their room before they change anything, so a failed call
 * leaves buffer and bit count as they were.
 */
#include "bit_writer.h"

#include <string.h>

namespace vxcodec {

// Gathers the bytes that hold the field, shifts out the bits behind it and masks those before it.
// For bit 5, count 6 it loads bytes 0 and 1, shifts right by 16 - 11 = 5 and keeps 6 bits. Up to
// 57 bits fit at any position, as 7 leading bits make 64.
uint64_t ReadBits(const unsigned char *bytes, uint64_t bit, unsigned count) {
    if (count == 0) return 0;
    uint64_t first = bit / 8, last = (bit + count - 1) / 8;
    uint64_t value = 0;
    for (uint64_t index = first; index <= last; index++) value = value << 8 | bytes[index];
    value >>= (last + 1) * 8 - (bit + count);
    return count == 64 ? value : value & ((uint64_t(1) << count) - 1);
}

// Highest bits go first, in pieces that end at byte boundaries. With bits_ at 5 and count 6, three
// bits fill the current byte and three start a new one at its top.
bool BitWriter::putBits(uint64_t value, unsigned count) {
    if (!out_.reserve(size_t((bits_ + count + 7) / 8))) return false;
    while (count > 0) {
        unsigned used = unsigned(bits_ & 7);
        if (used == 0) {
            out_.data()[out_.size()] = 0;
            out_.resize(out_.size() + 1);
        }
        unsigned room = 8 - used;
        unsigned take = count < room ? count : room;
        unsigned chunk = unsigned(value >> (count - take)) & ((1u << take) - 1);
        out_.data()[out_.size() - 1] |= static_cast<unsigned char>(chunk << (room - take));
        bits_ += take;
        count -= take;
    }
    return true;
}

bool BitWriter::putBitsFrom(const unsigned char *src, uint64_t srcBit, uint64_t count) {
    if (!out_.reserve(size_t((bits_ + count + 7) / 8))) return false;
    // Fill the partial byte first, so that whole bytes follow.
    if (bits_ & 7) {
        unsigned take = unsigned(8 - (bits_ & 7));
        if (take > count) take = unsigned(count);
        putBits(ReadBits(src, srcBit, take), take);
        srcBit += take;
        count -= take;
    }
    size_t whole = size_t(count / 8);
    unsigned char *to = out_.data() + out_.size();
    const unsigned char *from = src + srcBit / 8;
    unsigned shift = unsigned(srcBit & 7);
    if (shift == 0) {
        memcpy(to, from, whole);
    } else {
        // Each output byte spans two source bytes here, and both hold requested bits, so from[i +
        // 1] stays within the source field.
        for (size_t i = 0; i < whole; i++)
            to[i] = static_cast<unsigned char>(from[i] << shift | from[i + 1] >> (8 - shift));
    }
    out_.resize(out_.size() + whole);
    bits_ += uint64_t(whole) * 8;
    srcBit += uint64_t(whole) * 8;
    unsigned rest = unsigned(count & 7);
    return putBits(ReadBits(src, srcBit, rest), rest);
}

bool BitWriter::padToByte() {
    unsigned used = unsigned(bits_ & 7);
    return used == 0 || putBits(0, 8 - used);
}

// completeBytes depends on bits_, so consume must come first. At 13 bits one byte goes and 5 bits
// stay; bitCount then counts from the remaining byte.
void BitWriter::dropCompleteBytes() {
    out_.consume(completeBytes());
    bits_ &= 7;
}

void BitWriter::reset() {
    out_.clear();
    bits_ = 0;
}

} // namespace vxcodec
