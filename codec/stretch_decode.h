// Decoding one stretch of a bzip2 stream (the bits from one block signature to the next) as libbz2
// decodes it as a stream of its own: "BZh" and the level, the stretch's bits moved to byte
// alignment, and an end record that carries the block's CRC as the combined CRC. libbz2 then
// checks the block's CRC and that the block ends exactly where the stretch does. The codec's own
// block decoder gives the same outcome and output from the stretch's bits directly.
#pragma once

#include "bz_memory_cache.h"

#include <atomic>
#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

enum class StretchOutcome {
    Decoded,    // one whole block that ends where the stretch ends, its CRC right
    Ambiguous,  // libbz2 needed bits past the stretch's own: it may end at a false signature
    Corrupt,    // libbz2 failed on the stretch's own bits: the stream is damaged there
    NoMemory,
    Internal,
    Stopped,    // the output target refused more
    Abandoned,  // the caller no longer wants the result
};

// Where a stretch's output goes; take returns false to stop the decode.
class StretchOutput {
public:
    virtual bool take(const unsigned char *bytes, size_t count) = 0;

protected:
    ~StretchOutput() = default;
};

// What decodes a stretch: libbz2 on the one-block stream, or the codec's own block decoder
// (block_decoder_own.h), which gives the same outcome and output faster.
enum class StretchDecoder { Libbz2, Own };
// The one switch between them: the own decoder, for its speed.
constexpr StretchDecoder kDefaultStretchDecoder = StretchDecoder::Own;

// Decodes the bits bits of input that start phase bits into input[0] as one block of a stream
// at level, the decoder's memory coming from cache. abandoned, when set by another thread, ends
// the decode early.
StretchOutcome DecodeStretch(int level, const unsigned char *input, unsigned phase, uint64_t bits,
                             StretchOutput &output, BzMemoryCache *cache, const std::atomic<bool> *abandoned,
                             StretchDecoder decoder = kDefaultStretchDecoder);

} // namespace vxcodec
