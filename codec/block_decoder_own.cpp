#include "block_decoder_own.h"

#include "bit_writer.h"
#include "bzip2_format.h"

#include <new>
#include <string.h>

// The gaps between the bytes a randomised block flips: the format's table, which libbz2 exports.
extern "C" const int32_t BZ2_rNums[512];

namespace vxcodec {
namespace {

constexpr int kMinGroups = 2, kMaxGroups = 6;
constexpr int kGroupSize = 50;               // symbols coded with one table before the next selector
constexpr int kMaxAlphabet = 258;            // 256 byte values, RUNA and RUNB folded, and EOB
constexpr int kLongestCode = 20;
constexpr unsigned kMostSelectors = 18002;   // more are read and ignored, as libbz2 1.0.8 does
constexpr unsigned kRunB = 1;                // RUNA is 0
constexpr int32_t kRunWeightLimit = 2 * 1024 * 1024;
constexpr unsigned kTableBits = 11;          // codes up to this long take one lookup
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kLongestRun = 255 + 4;


uint64_t LoadBigEndian64(const unsigned char *bytes) {
    uint64_t value;
    memcpy(&value, bytes, 8);
    return __builtin_bswap64(value);
}

// The stretch's bits, read from the top bit of each byte; bits past the stretch read as zeros,
// and position() past bits() tells that they were read.
class BitReader {
public:
    BitReader(const unsigned char *input, unsigned phase, uint64_t bits)
        : next_(input), end_(input + (phase + bits + 7) / 8), bits_(bits) {
        refill();
        buffer_ <<= phase;
        live_ -= phase;
    }

    void refill() {
        if (end_ - next_ >= 8) {
            buffer_ |= LoadBigEndian64(next_) >> live_;
            unsigned take = (64 - live_) >> 3;
            next_ += take;
            live_ += take * 8;
            return;
        }
        while (live_ <= 56) {
            uint64_t byte = next_ < end_ ? *next_++ : 0;
            buffer_ |= byte << (56 - live_);
            live_ += 8;
        }
    }
    // At least 56 bits are live after ensure(), at least 32 after ensureCode(): enough for the
    // longest code and one, and fewer refills on the way.
    void ensure() {
        if (live_ < 56) refill();
    }
    void ensureCode() {
        if (live_ < 32) refill();
    }
    uint32_t peek(unsigned count) const { return uint32_t(buffer_ >> (64 - count)); }
    void skip(unsigned count) {
        buffer_ <<= count;
        live_ -= count;
        position_ += count;
    }
    // Reads count (1 to 32) bits; false when they go past the stretch.
    bool get(unsigned count, uint32_t &value) {
        ensure();
        value = peek(count);
        skip(count);
        return position_ <= bits_;
    }
    bool past() const { return position_ > bits_; }
    uint64_t position() const { return position_; }
    uint64_t bits() const { return bits_; }

private:
    const unsigned char *next_, *end_;
    uint64_t bits_;
    uint64_t buffer_ = 0;
    unsigned live_ = 0;
    uint64_t position_ = 0;
};

// One coding table. limit, base and perm are libbz2's canonical decoding, used bit by bit for
// codes longer than the lookup table.
struct HuffmanTable {
    uint16_t fast[1u << kTableBits];  // symbol | length << 9; length 0: the code is longer
    int32_t limit[kLongestCode + 2];
    int32_t base[kLongestCode + 2];
    uint16_t perm[kMaxAlphabet];
    int minLength;
};

// What the decoder keeps beside the block's array, allocated once per stretch.
struct DecodeState {
    HuffmanTable tables[kMaxGroups];
    uint8_t selectors[kMostSelectors];
    uint8_t lengths[kMaxGroups][kMaxAlphabet];
    uint8_t byteOfSymbol[256];
    int32_t counts[256];
};

// How a step of the decode ends.
enum class Step { Go, Past, Bad, LeaveToLibrary, NoMemory };

class Allocation {
public:
    Allocation(BzMemoryCache *cache, size_t bytes) : cache_(cache), block_(BzMemoryCache::Take(cache, bytes)) {}
    ~Allocation() { BzMemoryCache::Give(cache_, block_); }
    Allocation(const Allocation &) = delete;
    Allocation &operator=(const Allocation &) = delete;
    void *get() const { return block_; }
    // Trades the block for a larger one that starts with its first kept bytes; false, the block
    // kept, when there is no memory.
    bool enlarge(size_t bytes, size_t kept) {
        void *larger = BzMemoryCache::Take(cache_, bytes);
        if (!larger) return false;
        memcpy(larger, block_, kept);
        BzMemoryCache::Give(cache_, block_);
        block_ = larger;
        return true;
    }

private:
    BzMemoryCache *cache_;
    void *block_;
};

// The block's array, an entry per byte before the inverse transform. Most blocks of a tree's
// files are a few kB, so it starts small and takes the full size, as large as libbz2's (either
// then takes the other's from the cache), only when a block needs more: a few kB of output no
// longer cost megabytes to map and to give back.
class BlockArray {
public:
    BlockArray(BzMemoryCache *cache, int level)
        : most_(100000 * level), capacity_(most_ < kFirstEntries ? most_ : kFirstEntries),
          block_(cache, size_t(capacity_) * sizeof(uint32_t)) {}
    uint32_t *entries() const { return static_cast<uint32_t *>(block_.get()); }
    int32_t capacity() const { return capacity_; }
    // The most entries a block of the level may hold.
    int32_t most() const { return most_; }
    // The full size, the first used entries kept; false when there is no memory.
    bool grow(int32_t used) {
        if (!block_.enlarge(size_t(most_) * sizeof(uint32_t), size_t(used) * sizeof(uint32_t))) return false;
        capacity_ = most_;
        return true;
    }

private:
    static constexpr int32_t kFirstEntries = 16 * 1024;
    int32_t most_, capacity_;
    Allocation block_;
};

void BuildTable(HuffmanTable &table, const uint8_t *lengths, int alphabet) {
    int minLength = 32, maxLength = 0;
    for (int i = 0; i < alphabet; i++) {
        if (lengths[i] > maxLength) maxLength = lengths[i];
        if (lengths[i] < minLength) minLength = lengths[i];
    }
    int at = 0;
    for (int length = minLength; length <= maxLength; length++)
        for (int i = 0; i < alphabet; i++)
            if (lengths[i] == length) table.perm[at++] = uint16_t(i);
    int32_t below[kLongestCode + 2] = {};  // symbols with shorter codes than the index
    for (int i = 0; i < alphabet; i++) below[lengths[i] + 1]++;
    for (int i = 1; i < kLongestCode + 2; i++) below[i] += below[i - 1];
    for (int i = 0; i < kLongestCode + 2; i++) table.limit[i] = 0, table.base[i] = below[i];
    int32_t next = 0;
    for (int length = minLength; length <= maxLength; length++) {
        next += below[length + 1] - below[length];
        table.limit[length] = next - 1;
        next <<= 1;
    }
    for (int length = minLength + 1; length <= maxLength; length++)
        table.base[length] = ((table.limit[length - 1] + 1) << 1) - below[length];
    table.minLength = minLength;

    // A code of each length is a value from the first one past the shorter codes' last to limit;
    // taken at the first length where that holds, however odd the lengths are.
    memset(table.fast, 0, sizeof table.fast);
    for (int length = minLength; length <= maxLength && length <= int(kTableBits); length++) {
        int32_t first = length == minLength ? 0 : (table.limit[length - 1] + 1) << 1;
        int32_t last = table.limit[length];
        if (last > (1 << length) - 1) last = (1 << length) - 1;
        for (int32_t code = first; code <= last; code++) {
            int32_t index = code - table.base[length];
            if (index < 0 || index >= alphabet) continue;  // left to the slow path's checks
            uint16_t entry = uint16_t(table.perm[index] | length << 9);
            unsigned spread = kTableBits - unsigned(length);
            for (uint32_t fill = uint32_t(code) << spread; fill < uint32_t(code + 1) << spread; fill++)
                table.fast[fill] = entry;
        }
    }
}

class OwnDecode {
public:
    OwnDecode(int level, BitReader &in, DecodeState &state, BlockArray &array)
        : level_(level), in_(in), s_(state), array_(array) {}

    Step readBlock();
    // Where the block ended: the position after its end-of-block symbol.
    uint64_t end() const { return end_; }
    bool randomised() const { return randomised_; }
    uint32_t storedCrc() const { return storedCrc_; }
    uint32_t origin() const { return origin_; }
    int32_t blockSize() const { return count_; }

private:
    Step readHeader();
    Step readTables();
    Step readSymbols();

    int level_;
    BitReader &in_;
    DecodeState &s_;
    BlockArray &array_;
    uint32_t storedCrc_ = 0, origin_ = 0;
    bool randomised_ = false;
    int inUse_ = 0, groups_ = 0;
    unsigned selectorCount_ = 0;
    int32_t count_ = 0;
    uint64_t end_ = 0;
};

Step OwnDecode::readBlock() {
    Step step = readHeader();
    if (step == Step::Go) step = readTables();
    if (step == Step::Go) step = readSymbols();
    return step;
}

Step OwnDecode::readHeader() {
    uint32_t high, low;
    if (!in_.get(24, high) || !in_.get(24, low)) return Step::Past;
    if ((uint64_t(high) << 24 | low) != kBlockMagic) return Step::LeaveToLibrary;
    uint32_t flag;
    if (!in_.get(32, storedCrc_) || !in_.get(1, flag) || !in_.get(24, origin_)) return Step::Past;
    randomised_ = flag != 0;
    if (origin_ > 10 + 100000u * unsigned(level_)) return Step::Bad;
    uint32_t ranges;
    if (!in_.get(16, ranges)) return Step::Past;
    inUse_ = 0;
    for (int range = 0; range < 16; range++) {
        if (!(ranges & (0x8000u >> range))) continue;
        uint32_t used;
        if (!in_.get(16, used)) return Step::Past;
        for (int i = 0; i < 16; i++)
            if (used & (0x8000u >> i)) s_.byteOfSymbol[inUse_++] = uint8_t(range * 16 + i);
    }
    return inUse_ == 0 ? Step::Bad : Step::Go;
}

Step OwnDecode::readTables() {
    uint32_t groups, selectors;
    if (!in_.get(3, groups)) return Step::Past;
    if (groups < uint32_t(kMinGroups) || groups > uint32_t(kMaxGroups)) return Step::Bad;
    groups_ = int(groups);
    if (!in_.get(15, selectors)) return Step::Past;
    if (selectors < 1) return Step::Bad;
    // Each selector is an index into a move-to-front list of the tables, in unary.
    uint8_t order[kMaxGroups];
    for (int i = 0; i < groups_; i++) order[i] = uint8_t(i);
    for (uint32_t i = 0; i < selectors; i++) {
        int index = 0;
        for (;;) {
            in_.ensure();
            uint32_t bit = in_.peek(1);
            in_.skip(1);
            if (in_.past()) return Step::Past;
            if (!bit) break;
            if (++index >= groups_) return Step::Bad;
        }
        if (i >= kMostSelectors) continue;
        uint8_t chosen = order[index];
        for (int j = index; j > 0; j--) order[j] = order[j - 1];
        order[0] = chosen;
        s_.selectors[i] = chosen;
    }
    selectorCount_ = selectors < kMostSelectors ? selectors : kMostSelectors;
    // Code lengths: a start of five bits, then for each symbol steps of +1 or -1.
    int alphabet = inUse_ + 2;
    for (int t = 0; t < groups_; t++) {
        uint32_t start;
        if (!in_.get(5, start)) return Step::Past;
        int length = int(start);
        for (int i = 0; i < alphabet; i++) {
            for (;;) {
                if (length < 1 || length > kLongestCode) return Step::Bad;
                uint32_t more;
                if (!in_.get(1, more)) return Step::Past;
                if (!more) break;
                uint32_t down;
                if (!in_.get(1, down)) return Step::Past;
                length += down ? -1 : 1;
            }
            s_.lengths[t][i] = uint8_t(length);
        }
        BuildTable(s_.tables[t], s_.lengths[t], alphabet);
    }
    return Step::Go;
}

Step OwnDecode::readSymbols() {
    // The reader and the arrays in locals: stores of bytes into the arrays could otherwise be
    // stores into the reader, for all the compiler knows, and it would keep it in memory.
    BitReader in = in_;
    auto done = [&](Step step) {
        in_ = in;
        return step;
    };
    uint32_t *tt = array_.entries();
    int32_t *counts = s_.counts;
    const int endOfBlock = inUse_ + 1;
    const int32_t most = array_.most();
    int32_t room = array_.capacity();  // entries held before the array must grow
    auto grow = [&](int32_t used) {
        if (!array_.grow(used)) return false;
        tt = array_.entries();
        room = array_.capacity();
        return true;
    };
    uint8_t front[256];  // the move-to-front list, of byte values
    for (int i = 0; i < inUse_; i++) front[i] = s_.byteOfSymbol[i];
    memset(counts, 0, sizeof s_.counts);
    unsigned group = 0;
    int left = 0;  // symbols still to code with the current table
    const HuffmanTable *table = nullptr;
    int32_t count = 0;
    int32_t runWeight = 1, run = -1;  // a run of RUNA/RUNB symbols being summed
    bool inRun = false;
    for (;;) {
        if (left == 0) {
            if (group >= selectorCount_) return done(in.past() ? Step::Past : Step::Bad);
            table = &s_.tables[s_.selectors[group++]];
            left = kGroupSize;
        }
        left--;
        in.ensureCode();
        unsigned symbol;
        uint16_t entry = table->fast[in.peek(kTableBits)];
        if (entry >> 9) {
            in.skip(entry >> 9);
            symbol = entry & 0x1FF;
        } else {
            // Longer than the table (or no code): bit by bit as libbz2 reads it, as far as the
            // longest code and one.
            int length = table->minLength;
            int32_t code = int32_t(in.peek(unsigned(length)));
            while (length <= kLongestCode && code > table->limit[length]) {
                length++;
                code = int32_t(in.peek(unsigned(length)));
            }
            if (length > kLongestCode) {
                in.skip(kLongestCode + 1);
                return done(in.past() ? Step::Past : Step::Bad);
            }
            in.skip(unsigned(length));
            if (in.past()) return done(Step::Past);
            int32_t index = code - table->base[length];
            if (index < 0 || index >= kMaxAlphabet) return done(Step::Bad);
            if (index >= inUse_ + 2) return done(Step::LeaveToLibrary);
            symbol = table->perm[index];
        }
        if (in.past()) return done(Step::Past);

        if (symbol <= kRunB) {
            if (!inRun) {
                inRun = true;
                run = -1;
                runWeight = 1;
            }
            if (runWeight >= kRunWeightLimit) return done(Step::Bad);
            run += int32_t(symbol + 1) * runWeight;
            runWeight *= 2;
            continue;
        }
        if (inRun) {
            // The run ends at this symbol: the front byte, run + 1 times.
            inRun = false;
            int32_t times = run + 1;
            uint8_t byte = front[0];
            counts[byte] += times;
            if (times > most - count) return done(Step::Bad);
            if (times > room - count && !grow(count)) return done(Step::NoMemory);
            for (int32_t i = 0; i < times; i++) tt[count + i] = byte;
            count += times;
        }
        if (int(symbol) == endOfBlock) break;
        if (count >= room) {
            if (count >= most) return done(Step::Bad);
            if (!grow(count)) return done(Step::NoMemory);
        }
        unsigned index = symbol - 1;
        uint8_t byte = front[index];
        if (index < 16) {
            for (unsigned j = index; j > 0; j--) front[j] = front[j - 1];
        } else if (index <= 32) {
            // Two sixteens that overlap, both read before either is written.
            unsigned char low[16], high[16];
            memcpy(low, front, 16);
            memcpy(high, front + index - 16, 16);
            memcpy(front + index - 15, high, 16);
            memcpy(front + 1, low, 16);
        } else {
            memmove(front + 1, front, index);
        }
        front[0] = byte;
        counts[byte]++;
        tt[count++] = byte;
    }
    count_ = count;
    end_ = in.position();
    if (origin_ >= uint32_t(count)) return done(Step::Bad);
    return done(Step::Go);
}

// Where libbz2 stops on the stretch: reading failed at bit failedAt of it. Bytes libbz2 has taken
// then are all the stretch's own, or the failure may be that of a false signature.
StretchOutcome FailureAt(uint64_t failedAt, uint64_t bits) {
    return failedAt <= bits / 8 * 8 ? StretchOutcome::Corrupt : StretchOutcome::Ambiguous;
}

// The bits libbz2 reads after the stretch: an end record holding the block's CRC, then zeros to
// the byte's end (see OneBlockStream in stretch_decode.cpp).
class StreamAfterBlock {
public:
    StreamAfterBlock(const unsigned char *input, unsigned phase, uint64_t bits, uint32_t crc)
        : input_(input), phase_(phase), bits_(bits), crc_(crc) {}
    // The whole one-block stream, in bits counted from the stretch's first.
    uint64_t size() const { return (bits_ + kEndRecordBits + 7) / 8 * 8; }
    unsigned bit(uint64_t at) const {
        if (at < bits_) return unsigned(ReadBits(input_, phase_ + at, 1));
        at -= bits_;
        if (at < kMagicBits) return unsigned(kEndMagic >> (kMagicBits - 1 - at)) & 1;
        at -= kMagicBits;
        if (at < kCrcBits) return (crc_ >> (kCrcBits - 1 - at)) & 1;
        return 0;
    }
    uint32_t byteAt(uint64_t at) const {
        uint32_t value = 0;
        for (unsigned i = 0; i < 8; i++) value = value << 1 | bit(at + i);
        return value;
    }

private:
    const unsigned char *input_;
    unsigned phase_;
    uint64_t bits_;
    uint32_t crc_;
};

// After a good block that ended at bit at, libbz2 reads the next signature byte by byte: an end
// record ends the stream (with all of the data taken, the stretch was the block), anything else
// but a block's signature fails. Returns false for a block's signature: a second block.
bool AfterBlock(const StreamAfterBlock &stream, uint64_t at, uint64_t bits, uint32_t crc, StretchOutcome *outcome) {
    static const uint8_t kBlockBytes[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const uint8_t kEndBytes[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    const uint8_t *expected = nullptr;
    for (unsigned i = 0; i < 6; i++, at += 8) {
        if (at + 8 > stream.size()) {
            *outcome = StretchOutcome::Ambiguous;  // libbz2 wants more than the stream holds
            return true;
        }
        uint32_t byte = stream.byteAt(at);
        if (i == 0) expected = byte == kEndBytes[0] ? kEndBytes : kBlockBytes;
        if (byte != expected[i]) {
            *outcome = FailureAt(at + 8, bits);
            return true;
        }
    }
    if (expected == kBlockBytes) return false;
    if (at + kCrcBits > stream.size()) {
        *outcome = StretchOutcome::Ambiguous;
        return true;
    }
    uint32_t combined = 0;
    for (unsigned i = 0; i < kCrcBits; i++) combined = combined << 1 | stream.bit(at + i);
    at += kCrcBits;
    if (combined != crc) *outcome = FailureAt(at, bits);
    else *outcome = (at + 7) / 8 * 8 == stream.size() ? StretchOutcome::Decoded : StretchOutcome::Ambiguous;
    return true;
}

// The last stage: the block's bytes in order (following the inverse transform's links), runs of
// four equal bytes and a count expanded, flipped bytes of a randomised block restored, each
// chunk's CRC taken and handed on. The same control flow as libbz2's, so that a block ending
// within a run fails as there.
class BlockOutput {
public:
    BlockOutput(const uint32_t *tt, int32_t count, uint32_t origin, bool randomised, StretchOutput &output,
                const std::atomic<bool> *abandoned)
        : tt_(tt), count_(count), origin_(origin), randomised_(randomised), output_(output), abandoned_(abandoned) {}

    StretchOutcome run(uint32_t storedCrc, bool *ok) {
        return randomised_ ? runAs<true>(storedCrc, ok) : runAs<false>(storedCrc, ok);
    }

private:
    template <bool kRandomised> StretchOutcome runAs(uint32_t storedCrc, bool *ok);
    bool flush(size_t fill) {
        crc_ = UpdateBlockCrc(crc_, buffer_, fill);
        return fill == 0 || output_.take(buffer_, fill);
    }

    const uint32_t *tt_;
    int32_t count_;
    uint32_t origin_;
    bool randomised_;
    StretchOutput &output_;
    const std::atomic<bool> *abandoned_;
    uint32_t crc_ = kCrcStart;
    unsigned char buffer_[kChunk];
};

// The walk's state is kept in locals: the stores of output bytes would otherwise make the
// compiler reload it from memory after each.
template <bool kRandomised> StretchOutcome BlockOutput::runAs(uint32_t storedCrc, bool *ok) {
    *ok = false;
    const uint32_t *tt = tt_;
    uint32_t position = tt[origin_] >> 8;
    int32_t used = 0;
    int32_t toGo = 0;
    unsigned gapIndex = 0;
    auto next = [&]() -> uint32_t {
        position = tt[position];
        uint32_t byte = position & 0xFF;
        position >>= 8;
        used++;
        if (kRandomised) {
            if (toGo == 0) {
                toGo = BZ2_rNums[gapIndex];
                gapIndex = (gapIndex + 1) & 511;
            }
            toGo--;
            if (toGo == 1) byte ^= 1;
        }
        return byte;
    };
    unsigned char *const out = buffer_;
    size_t fill = 0;
    const int32_t end = count_ + 1;  // used after reading one past the last byte
    uint32_t current = next();
    for (;;) {
        if (fill > kChunk - kLongestRun) {
            if (!flush(fill)) return StretchOutcome::Stopped;
            fill = 0;
            if (abandoned_ && abandoned_->load(std::memory_order_relaxed)) return StretchOutcome::Abandoned;
        }
        if (used >= end) {
            if (used > end) return StretchOutcome::Corrupt;  // the block ended inside a run's count
            break;
        }
        uint32_t byte = current;
        uint32_t following = next();
        if (used == end || following != byte) {
            current = following;
            out[fill++] = static_cast<unsigned char>(byte);
            continue;
        }
        following = next();
        if (used == end || following != byte) {
            current = following;
            out[fill] = out[fill + 1] = static_cast<unsigned char>(byte);
            fill += 2;
            continue;
        }
        following = next();
        if (used == end || following != byte) {
            current = following;
            out[fill] = out[fill + 1] = out[fill + 2] = static_cast<unsigned char>(byte);
            fill += 3;
            continue;
        }
        size_t times = size_t(next()) + 4;
        current = next();
        memset(out + fill, int(byte), times);
        fill += times;
    }
    if (!flush(fill)) return StretchOutcome::Stopped;
    if (FinishBlockCrc(crc_) != storedCrc) return StretchOutcome::Corrupt;
    *ok = true;
    return StretchOutcome::Decoded;
}

// The pool counts two chunks for a decode's tables and buffers beside the block's array.
static_assert(sizeof(DecodeState) + sizeof(BlockOutput) <= 2 * kChunk, "the own decoder's tables and buffers");

} // namespace

bool DecodeStretchOwn(int level, const unsigned char *input, unsigned phase, uint64_t bits,
                      StretchOutput &output, BzMemoryCache *cache, const std::atomic<bool> *abandoned,
                      StretchOutcome *outcome) {
    Allocation state(cache, sizeof(DecodeState));
    BlockArray array(cache, level);
    if (!state.get() || !array.entries()) {
        *outcome = StretchOutcome::NoMemory;
        return true;
    }
    BitReader in(input, phase, bits);
    OwnDecode block(level, in, *static_cast<DecodeState *>(state.get()), array);
    switch (block.readBlock()) {
    case Step::Go: break;
    case Step::Past: *outcome = StretchOutcome::Ambiguous; return true;
    case Step::Bad: *outcome = FailureAt(in.position(), bits); return true;
    case Step::LeaveToLibrary: return false;
    case Step::NoMemory: *outcome = StretchOutcome::NoMemory; return true;
    }
    uint32_t *tt = array.entries();
    // What follows the block decides whether the stretch is the block; a second block there is
    // left to libbz2 before anything is output.
    StreamAfterBlock after(input, phase, bits, block.storedCrc());
    StretchOutcome afterwards = StretchOutcome::Ambiguous;
    if (!AfterBlock(after, block.end(), bits, block.storedCrc(), &afterwards)) return false;
    if (abandoned && abandoned->load(std::memory_order_relaxed)) {
        *outcome = StretchOutcome::Abandoned;
        return true;
    }

    // The inverse transform: each entry's high 24 bits link to the next byte's entry.
    int32_t count = block.blockSize();
    int32_t *starts = static_cast<DecodeState *>(state.get())->counts;
    int32_t sum = 0;
    for (int i = 0; i < 256; i++) {
        int32_t here = starts[i];
        starts[i] = sum;
        sum += here;
    }
    for (int32_t i = 0; i < count; i++) tt[starts[tt[i] & 0xFF]++] |= uint32_t(i) << 8;

    Allocation buffer(cache, sizeof(BlockOutput));
    if (!buffer.get()) {
        *outcome = StretchOutcome::NoMemory;
        return true;
    }
    BlockOutput *out = new (buffer.get())
        BlockOutput(tt, count, block.origin(), block.randomised(), output, abandoned);
    bool good = false;
    StretchOutcome produced = out->run(block.storedCrc(), &good);
    out->~BlockOutput();
    if (!good) {
        // A failure of the block's own checks comes where its symbols end.
        *outcome = produced == StretchOutcome::Corrupt ? FailureAt(block.end(), bits) : produced;
        return true;
    }
    *outcome = afterwards;
    return true;
}

} // namespace vxcodec
