// A stream start made to order, so that one libbz2 stream can take over a stream in the middle:
// "BZh" and the level, then one block whose CRC is the combined CRC of the blocks already
// decoded, with a length that makes the next bit fall at a chosen phase of a byte. Decoding it
// and then the rest of the real stream's bits, unshifted, libbz2 arrives at the real stream's
// combined CRC and sees the real stream's last byte as its own: the result is what libbz2 would
// have said of the whole stream.
#pragma once

#include "byte_buffer.h"
#include "codec/bzip2_blocks.h"

#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

// Fills bytes with the stream start; when phase is not 0 its last byte holds only phase bits
// (the rest zero) and must be joined with the next real byte. *outputLength is the count of
// bytes the block decodes to, which the caller discards.
Bzip2Status MakePrimingStart(int level, uint32_t combinedCrc, unsigned phase, ByteBuffer &bytes,
                             size_t *outputLength);

} // namespace vxcodec
