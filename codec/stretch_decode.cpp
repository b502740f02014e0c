/*
 * Turns one stretch of compressed bits into its block's bytes and a verdict on how the decode
 * ended. DecodeStretch turns away stretches too short to hold a block, tries the own decoder if
 * asked, and otherwise feeds libbz2 in chunks from a OneBlockStream. On that path output reaches
 * the target before the block's CRC is checked, so what was taken counts only once the outcome is
 * Decoded. Classify weighs libbz2's result against the number of bytes it had consumed.
 */
#include "stretch_decode.h"

#include "bit_writer.h"
#include "block_decoder_own.h"
#include "bzip2_format.h"

#include <bzlib.h>
#include <string.h>

namespace vxcodec {
namespace {

constexpr size_t kChunk = 64 * 1024;
// Signature, CRC, randomised flag, origin pointer and one 16-bit map: less is no block.
constexpr uint64_t kShortestBlockBits = kMagicBits + kCrcBits + 1 + 24 + 16;

// The one-block stream, produced piece by piece so that it needs no copy of the stretch.
class OneBlockStream {
public:
    OneBlockStream(int level, const unsigned char *input, unsigned phase, uint64_t bits)
        : input_(input), phase_(phase), middle_(bits / 8) {
        header_[0] = 'B';
        header_[1] = 'Z';
        header_[2] = 'h';
        header_[3] = static_cast<unsigned char>('0' + level);
        // The stretch's last bits, then an end record holding the block's CRC, then padding.
        uint64_t at = 0;
        // Up to 7 bits that fill no whole byte go to the tail. For 1003 bits, middle_ is 125 and
        // rest is 3, so the tail holds 3 + 48 + 32 = 83 bits in 11 bytes.
        unsigned rest = unsigned(bits % 8);
        Put(at, ReadBits(input, phase + bits - rest, rest), rest);
        Put(at, kEndMagic, kMagicBits);
        // With a single block the combined CRC equals the block's own, so the 32 bits after the
        // stretch's signature serve for both.
        Put(at, ReadBits(input, phase + kMagicBits, kCrcBits), kCrcBits);
        tailSize_ = size_t((at + 7) / 8);
        realBytes_ = (kHeaderBits + bits) / 8;
    }

    uint64_t size() const { return sizeof header_ + middle_ + tailSize_; }
    // Bytes at the start made of the header and the stretch's own bits only.
    uint64_t realBytes() const { return realBytes_; }

    size_t copy(uint64_t offset, unsigned char *to, size_t room) const {
        size_t done = 0;
        while (done < room && offset < size()) {
            if (offset < sizeof header_) {
                to[done++] = header_[offset++];
            } else if (offset < sizeof header_ + middle_) {
                uint64_t from = offset - sizeof header_;
                size_t count = size_t(middle_ - from);
                if (count > room - done) count = room - done;
                copyMiddle(from, to + done, count);
                done += count;
                offset += count;
            } else {
                to[done++] = tail_[offset - sizeof header_ - middle_];
                offset++;
            }
        }
        return done;
    }

private:
    void Put(uint64_t &at, uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0; at++)
            if (value >> i & 1) tail_[at / 8] |= static_cast<unsigned char>(0x80 >> (at % 8));
    }

    void copyMiddle(uint64_t from, unsigned char *to, size_t count) const {
        const unsigned char *bytes = input_ + from;
        // Without this case the loop below would read bytes[count], which for a stretch of whole
        // bytes lies past its end. With a phase of 1 to 7 that byte still holds bits of the
        // stretch.
        if (phase_ == 0) {
            memcpy(to, bytes, count);
            return;
        }
        for (size_t i = 0; i < count; i++)
            to[i] = static_cast<unsigned char>(bytes[i] << phase_ | bytes[i + 1] >> (8 - phase_));
    }

    const unsigned char *input_;
    unsigned phase_;
    uint64_t middle_;
    unsigned char header_[4];
    // Starts zeroed because Put only sets bits. At most 7 + 48 + 32 = 87 bits, or 11 bytes, are
    // used.
    unsigned char tail_[12] = {};
    size_t tailSize_ = 0;
    uint64_t realBytes_ = 0;
};

StretchOutcome Classify(int result, uint64_t consumed, const OneBlockStream &stream) {
    switch (result) {
    case BZ_STREAM_END:
        // An end before the last byte means libbz2 met an end record other than the one added
        // here.
        return consumed == stream.size() ? StretchOutcome::Decoded : StretchOutcome::Ambiguous;
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC:
        // Within its own bits the stretch reads as libbz2 would read the whole stream.
        return consumed <= stream.realBytes() ? StretchOutcome::Corrupt : StretchOutcome::Ambiguous;
    case BZ_MEM_ERROR: return StretchOutcome::NoMemory;
    default: return StretchOutcome::Internal;
    }
}

StretchOutcome DecodeWithLibrary(int level, const unsigned char *input, unsigned phase, uint64_t bits,
                                 StretchOutput &output, BzMemoryCache *cache, const std::atomic<bool> *abandoned) {
    StretchOutcome outcome = StretchOutcome::Ambiguous;
    OneBlockStream stream(level, input, phase, bits);
    bz_stream z = {};
    BzMemoryCache::Attach(cache, &z);
    int result = BZ2_bzDecompressInit(&z, 0, 0);
    if (result != BZ_OK) return result == BZ_MEM_ERROR ? StretchOutcome::NoMemory : StretchOutcome::Internal;
    unsigned char in[kChunk], out[kChunk];
    uint64_t fed = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < stream.size()) {
            size_t count = stream.copy(fed, in, sizeof in);
            fed += count;
            z.next_in = reinterpret_cast<char *>(in);
            z.avail_in = unsigned(count);
        }
        z.next_out = reinterpret_cast<char *>(out);
        z.avail_out = sizeof out;
        result = BZ2_bzDecompress(&z);
        size_t produced = sizeof out - z.avail_out;
        // Handed on before result is looked at, since the call that ends or fails may also have
        // produced bytes.
        if (produced > 0 && !output.take(out, produced)) {
            outcome = StretchOutcome::Stopped;
            break;
        }
        if (result != BZ_OK) {
            outcome = Classify(result, fed - z.avail_in, stream);
            break;
        }
        // Everything given and libbz2 still wants more: the block goes on past the stretch.
        if (z.avail_in == 0 && fed == stream.size() && z.avail_out > 0) break;
        // Looked at last, so a finished or failed decode keeps its own outcome. Relaxed order is
        // enough because no other data is read on the strength of the flag.
        if (abandoned && abandoned->load(std::memory_order_relaxed)) {
            outcome = StretchOutcome::Abandoned;
            break;
        }
    }
    BZ2_bzDecompressEnd(&z);
    return outcome;
}

} // namespace

StretchOutcome DecodeStretch(int level, const unsigned char *input, unsigned phase, uint64_t bits,
                             StretchOutput &output, BzMemoryCache *cache, const std::atomic<bool> *abandoned,
                             StretchDecoder decoder) {
    // This also keeps the constructor's CRC read, bits 48 to 79, inside the stretch.
    if (bits < kShortestBlockBits) return StretchOutcome::Ambiguous;
    StretchOutcome outcome = StretchOutcome::Ambiguous;
    // On false, outcome is ignored and libbz2 decodes the stretch from its first bit.
    if (decoder == StretchDecoder::Own && DecodeStretchOwn(level, input, phase, bits, output, cache, abandoned, &outcome))
        return outcome;
    return DecodeWithLibrary(level, input, phase, bits, output, cache, abandoned);
}

} // namespace vxcodec
