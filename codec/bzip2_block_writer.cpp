#include "bzip2_block_writer.h"

#include "bit_writer.h"
#include "block_sort.h"
#include "bzip2_format.h"

#include <algorithm>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vxcodec {
namespace {

constexpr unsigned kRunA = 0, kRunB = 1;
constexpr unsigned kMostSymbols = 258;  // RUNA, RUNB, 255 move-to-front positions, end of block
constexpr unsigned kGroupSymbols = 50;  // symbols coded with one table, as bzip2 defines it
constexpr unsigned kMostTables = 6;
constexpr unsigned kLongestRun = 255;   // first stage: 4 bytes and a count of 0 to 251 more
constexpr unsigned kRefinements = 4;    // rounds of choosing tables and making them again
constexpr unsigned kCostBits = 10;      // a group's cost in one table: at most 50 * 17 bits
// The share of far symbols (in percent) above which move-to-front goes by places: the list's
// search and shift against one pass over all places (measured flat from 15 to 60 on text,
// binaries and gzip files, narrow or wide).
constexpr unsigned kFarShare = 30;

// The most bytes a block may hold after the first stage at level, as bzip2 itself keeps to.
constexpr size_t BlockLimit(int level) { return size_t(100000) * size_t(level) - 19; }
constexpr size_t BlockCapacity(int level) { return size_t(100000) * size_t(level); }

// bzip2 uses more tables for more symbols: few symbols do not pay for the tables' own bits.
unsigned TablesFor(size_t symbols) {
    if (symbols < 200) return 2;
    if (symbols < 600) return 3;
    if (symbols < 1200) return 4;
    if (symbols < 2400) return 5;
    return 6;
}

// A symbol of the move-to-front stage. The symbols are written into the suffix array's memory
// once the last column has been read out of it, so they may share it with other types.
typedef uint16_t SymbolCell __attribute__((may_alias));

// The bytes of a block array for a piece of count bytes at level: what the first stage can make
// of it (4 bytes become 5 at most) and some to spare, or the whole capacity for a piece near a
// block's size, so that the cache gives every such piece the same arrays again.
size_t BlockArrayBytes(int level, size_t count) {
    size_t needed = count + count / 4 + 16;
    return needed >= BlockCapacity(level) / 2 ? BlockCapacity(level) : needed;
}

// The working arrays of one block: the block, and the suffix array, which then holds the last
// column in its first bytes and the symbols after it. n bytes give at most n + 1 symbols:
// column, alignment and symbols take at most 3 n + 18 bytes, within the array's 4 bytes for each
// byte the block array holds. Arrays of a whole block come from the memory cache; the smaller
// ones of a small piece from malloc, as their sizes seldom repeat and would crowd the cache.
struct Workspace {
    Workspace(BzMemoryCache *cache, int level, size_t count) {
        size_t capacity = BlockArrayBytes(level, count);
        memory = capacity == BlockCapacity(level) ? cache : nullptr;
        block = static_cast<unsigned char *>(BzMemoryCache::Take(memory, capacity));
        suffixes = static_cast<int32_t *>(BzMemoryCache::Take(memory, capacity * sizeof(int32_t)));
    }
    ~Workspace() {
        releaseBlock();
        BzMemoryCache::Give(memory, suffixes);
    }
    // Once the last column is out, the block is no longer read: its memory goes before the
    // stream's is taken, so that the two are never held at once.
    void releaseBlock() {
        BzMemoryCache::Give(memory, block);
        block = nullptr;
    }
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;
    bool ok() const { return block && suffixes; }
    SymbolCell *symbolsAfter(size_t length) {
        return reinterpret_cast<SymbolCell *>(reinterpret_cast<unsigned char *>(suffixes) + (length + 16) / 16 * 16);
    }

    BzMemoryCache *memory = nullptr;
    unsigned char *block = nullptr;
    int32_t *suffixes = nullptr;
};

// The first stage: runs of 4 to 255 equal bytes become 4 bytes and a count. Returns the block's
// length, or 0 when it would pass limit.
size_t FirstStage(const unsigned char *bytes, size_t count, unsigned char *block, size_t limit) {
    size_t length = 0;
    const unsigned char *at = bytes, *end = bytes + count;
    while (at < end) {
        // Bytes before the next four equal ones go as they are.
        const unsigned char *run = at;
        while (end - run >= 4 && !(run[0] == run[1] && run[1] == run[2] && run[2] == run[3])) run++;
        if (end - run < 4) run = end;
        size_t plain = size_t(run - at);
        if (length + plain > limit) return 0;
        memcpy(block + length, at, plain);
        length += plain;
        if (run == end) break;
        const unsigned char *runEnd = run + std::min<size_t>(kLongestRun, size_t(end - run));
        const unsigned char *next = run + 4;
        while (next < runEnd && *next == *run) next++;
        if (length + 5 > limit) return 0;
        memset(block + length, *run, 4);
        block[length + 4] = static_cast<unsigned char>(next - run - 4);
        length += 5;
        at = next;
    }
    return length;
}

// The move-to-front stage over the sorted block's last column, with runs of position 0 written
// in bijective base 2 (RUNA 1, RUNB 2, lowest digit first) and position p as symbol p + 1.
struct Symbols {
    size_t count = 0;
    unsigned alphabet = 0;  // RUNA, RUNB, a symbol per position after 0, end of block
    uint32_t frequencies[kMostSymbols] = {};
    uint32_t origin = 0;
    bool used[256] = {};
};

void PutZeroRun(uint32_t run, SymbolCell *out, size_t &count, uint32_t *frequencies) {
    run--;
    for (;;) {
        unsigned digit = (run & 1) ? kRunB : kRunA;
        out[count++] = uint16_t(digit);
        frequencies[digit]++;
        if (run < 2) break;
        run = (run - 2) / 2;
    }
}

// Moves symbol to the front of order (256 entries; those past the alphabet hold 255, a symbol
// only when all 256 are in use) and returns where it was.
inline unsigned BringToFront(unsigned char *order, unsigned char symbol) {
#if defined(__SSE2__)
    // Most symbols were among the last 16 seen: one comparison finds them, one store moves them.
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i *>(order));
    unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8(char(symbol)))));
    if (hits) {
        unsigned position = unsigned(__builtin_ctz(hits));
        __m128i keep = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(char(position)));
        __m128i moved = _mm_or_si128(_mm_and_si128(keep, head), _mm_andnot_si128(keep, _mm_slli_si128(head, 1)));
        moved = _mm_or_si128(moved, _mm_cvtsi32_si128(symbol));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(order), moved);
        return position;
    }
    // Further back: find its chunk of 16, then move every chunk before it on by one, from the
    // back, each taking the last entry of the one before.
    auto chunkAt = [&](unsigned chunk) { return reinterpret_cast<__m128i *>(order + 16 * chunk); };
    unsigned chunk = 1;
    while (!(hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(chunkAt(chunk)), _mm_set1_epi8(char(symbol)))))))
        chunk++;  // the symbol is in the list: found by chunk 15
    unsigned inChunk = unsigned(__builtin_ctz(hits));
    __m128i found = _mm_loadu_si128(chunkAt(chunk));
    __m128i keep = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(char(inChunk)));
    __m128i moved = _mm_or_si128(_mm_and_si128(keep, found), _mm_andnot_si128(keep, _mm_slli_si128(found, 1)));
    _mm_storeu_si128(chunkAt(chunk), _mm_or_si128(moved, _mm_cvtsi32_si128(order[16 * chunk - 1])));
    for (unsigned c = chunk - 1; c > 0; c--)
        _mm_storeu_si128(chunkAt(c), _mm_or_si128(_mm_slli_si128(_mm_loadu_si128(chunkAt(c)), 1),
                                                  _mm_cvtsi32_si128(order[16 * c - 1])));
    _mm_storeu_si128(chunkAt(0), _mm_or_si128(_mm_slli_si128(head, 1), _mm_cvtsi32_si128(symbol)));
    return 16 * chunk + inChunk;
#else
    unsigned position = unsigned(static_cast<const unsigned char *>(memchr(order, symbol, 256)) - order);
    memmove(order + 1, order, position);
    order[0] = symbol;
    return position;
#endif
}

// The other form of the same list: where each symbol stands. Bringing one to the front moves
// every symbol before it back by one, in one pass over all of them without a search or a branch,
// which pays where most symbols come from far back (compressed data) and the list's search and
// shift would run long. In use only below entries; the rest hold 255, never before a symbol.
inline void BringToFrontByPlace(unsigned char *place, unsigned entries, unsigned position) {
#if defined(__SSE2__)
    const __m128i at = _mm_set1_epi8(char(position)), before = _mm_set1_epi8(char(position - 1));
    for (unsigned c = 0; c < entries; c += 16) {
        __m128i *chunk = reinterpret_cast<__m128i *>(place + c);
        __m128i v = _mm_load_si128(chunk);
        __m128i behind = _mm_cmpeq_epi8(_mm_min_epu8(v, before), v);  // v < position: moves back
        _mm_store_si128(chunk, _mm_andnot_si128(_mm_cmpeq_epi8(v, at), _mm_sub_epi8(v, behind)));
    }
#else
    for (unsigned c = 0; c < entries; c++) place[c] = place[c] == position ? 0 : place[c] + (place[c] < position);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline void BringToFrontByPlaceWide(unsigned char *place, unsigned entries,
                                                                    unsigned position) {
    const __m256i at = _mm256_set1_epi8(char(position)), before = _mm256_set1_epi8(char(position - 1));
    for (unsigned c = 0; c < entries; c += 32) {
        __m256i *chunk = reinterpret_cast<__m256i *>(place + c);
        __m256i v = _mm256_load_si256(chunk);
        __m256i behind = _mm256_cmpeq_epi8(_mm256_min_epu8(v, before), v);
        _mm256_store_si256(chunk, _mm256_andnot_si256(_mm256_cmpeq_epi8(v, at), _mm256_sub_epi8(v, behind)));
    }
}

bool HasWidePlaces() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
void BringToFrontByPlaceWide(unsigned char *place, unsigned entries, unsigned position) {
    BringToFrontByPlace(place, entries, position);
}
bool HasWidePlaces() { return false; }
#endif

// The last column of the sorted rotations, written over the suffix array as it is read (byte k
// over entry k / 4, read already), and the row of the block's own first byte. A pass of its own,
// so that its scattered reads overlap instead of waiting behind the move-to-front's branches.
unsigned char *LastColumn(const unsigned char *block, int32_t *suffixes, size_t length, size_t originStart,
                          Symbols &s) {
    unsigned char *column = reinterpret_cast<unsigned char *>(suffixes);
    constexpr size_t kAhead = 32;
    for (size_t k = 0; k < length; k++) {
        if (k + kAhead < length) __builtin_prefetch(block + suffixes[k + kAhead]);
        size_t start = size_t(suffixes[k]);
        if (start == originStart) s.origin = uint32_t(k);
        unsigned char byte = block[start ? start - 1 : length - 1];
        column[k] = byte;
        s.used[byte] = true;
    }
    return column;
}

// The move-to-front list in either form: order (the symbol at each position) or place (each
// symbol's position).
struct FrontList {
    alignas(32) unsigned char order[256];
    alignas(32) unsigned char place[256];
    unsigned inUse = 0;
};

struct SymbolWriter {
    SymbolCell *out;
    uint32_t *frequencies;
    size_t count = 0;
    uint32_t zeros = 0;
    void put(unsigned position) {
        if (zeros) {
            PutZeroRun(zeros, out, count, frequencies);
            zeros = 0;
        }
        out[count++] = uint16_t(position + 1);
        frequencies[position + 1]++;
    }
};

// Each returns how many of the stretch's symbols came from 16 places back or further.
unsigned ByOrder(const unsigned char *column, size_t from, size_t to, const unsigned char *rank, FrontList &list,
                 SymbolWriter &w) {
    unsigned far = 0;
    for (size_t k = from; k < to; k++) {
        unsigned char symbol = rank[column[k]];
        if (list.order[0] == symbol) {
            w.zeros++;
            continue;
        }
        unsigned position = BringToFront(list.order, symbol);
        far += position >= 16;
        w.put(position);
    }
    return far;
}

template <bool wide>
inline unsigned ByPlace(const unsigned char *column, size_t from, size_t to, const unsigned char *rank, FrontList &list,
                 SymbolWriter &w) {
    unsigned far = 0, entries = (list.inUse + (wide ? 31 : 15)) / (wide ? 32 : 16) * (wide ? 32 : 16);
    for (size_t k = from; k < to; k++) {
        unsigned position = list.place[rank[column[k]]];
        if (position == 0) {
            w.zeros++;
            continue;
        }
        if (wide)
            BringToFrontByPlaceWide(list.place, entries, position);
        else
            BringToFrontByPlace(list.place, entries, position);
        far += position >= 16;
        w.put(position);
    }
    return far;
}

#if defined(__x86_64__) || defined(__i386__)
// Flattened, so that the wide pass is inlined into the loop (a function of the default target
// may not take it in).
__attribute__((target("avx2"), flatten)) unsigned ByPlaceWide(const unsigned char *column, size_t from, size_t to,
                                                     const unsigned char *rank, FrontList &list, SymbolWriter &w) {
    return ByPlace<true>(column, from, to, rank, list, w);
}
#else
unsigned ByPlaceWide(const unsigned char *column, size_t from, size_t to, const unsigned char *rank, FrontList &list,
                     SymbolWriter &w) {
    return ByPlace<false>(column, from, to, rank, list, w);
}
#endif

} // namespace

// Stretch by stretch, each in the form that suited the one before: the list while most symbols
// come from near the front, the places while many come from far back. Both give the same symbols.
size_t MoveToFrontStage(const unsigned char *column, size_t length, const bool *used, uint16_t *out,
                        uint32_t *frequencies, FrontForm form) {
    // The first stretch is short, so that a small block of compressed data soon goes by places.
    constexpr size_t kFirstStretch = 256, kStretch = 4096;
    unsigned char rank[256];
    FrontList list;
    memset(list.order, 255, sizeof list.order);  // past the alphabet: 255 is a symbol only when all 256 are
    memset(list.place, 255, sizeof list.place);
    for (unsigned byte = 0; byte < 256; byte++)
        if (used[byte]) {
            list.order[list.inUse] = list.place[list.inUse] = static_cast<unsigned char>(list.inUse);
            rank[byte] = static_cast<unsigned char>(list.inUse++);
        }
    bool wide = form == FrontForm::WidePlaces || (form == FrontForm::Chosen && HasWidePlaces());
    bool byPlace = form == FrontForm::Places || form == FrontForm::WidePlaces;
    SymbolWriter w{reinterpret_cast<SymbolCell *>(out), frequencies};
    for (size_t from = 0, to; from < length; from = to) {
        to = std::min(length, from + (from == 0 ? kFirstStretch : kStretch));
        unsigned far = !byPlace ? ByOrder(column, from, to, rank, list, w)
                       : wide   ? ByPlaceWide(column, from, to, rank, list, w)
                                : ByPlace<false>(column, from, to, rank, list, w);
        if (form != FrontForm::Chosen) continue;
        bool spread = far * 100 > (to - from) * kFarShare;
        if (spread && !byPlace)
            for (unsigned i = 0; i < list.inUse; i++) list.place[list.order[i]] = static_cast<unsigned char>(i);
        if (!spread && byPlace)
            for (unsigned r = 0; r < list.inUse; r++) list.order[list.place[r]] = static_cast<unsigned char>(r);
        byPlace = spread;
    }
    if (w.zeros) PutZeroRun(w.zeros, w.out, w.count, frequencies);
    w.out[w.count++] = uint16_t(list.inUse + 1);
    frequencies[list.inUse + 1]++;
    return w.count;
}

namespace {

void MoveToFront(const unsigned char *column, size_t length, SymbolCell *out, Symbols &s) {
    unsigned inUse = 0;
    for (unsigned byte = 0; byte < 256; byte++) inUse += s.used[byte];
    s.alphabet = inUse + 2;
    s.count = MoveToFrontStage(column, length, s.used, reinterpret_cast<uint16_t *>(out), s.frequencies,
                               FrontForm::Chosen);
}

// The tables, and for each group of 50 symbols the table that codes it.
struct Tables {
    unsigned count = 0;
    unsigned char lengths[kMostTables][kMostSymbols] = {};
    uint32_t codes[kMostTables][kMostSymbols] = {};
    size_t groups = 0;
    unsigned char *selectors = nullptr;  // groups entries
};

// Starts each table cheap on one range of symbols that holds its share of the frequencies, then
// rounds of: each group takes the table that codes it shortest, and each table is made again
// from the groups that took it.
void ChooseTables(const SymbolCell *symbols, const Symbols &s, Tables &t) {
    t.count = TablesFor(s.count);
    t.groups = (s.count + kGroupSymbols - 1) / kGroupSymbols;
    uint64_t remaining = s.count;
    unsigned first = 0;
    for (unsigned table = 0; table < t.count; table++) {
        uint64_t share = remaining / (t.count - table), taken = 0;
        unsigned last = first;
        while (last < s.alphabet && (taken < share || last == first)) taken += s.frequencies[last++];
        if (table + 1 == t.count) last = s.alphabet;
        for (unsigned v = 0; v < s.alphabet; v++) t.lengths[table][v] = (v >= first && v < last) ? 0 : 15;
        remaining -= std::min(remaining, taken);
        first = std::min(last, s.alphabet - 1);
    }
    // Each table's frequencies are kept from round to round: only the groups that change tables
    // move their symbols' counts.
    uint32_t frequencies[kMostTables][kMostSymbols] = {}, before[kMostTables][kMostSymbols];
    for (unsigned round = 0; round < kRefinements; round++) {
        // Each symbol's lengths in every table side by side, so one sum gives a group's costs.
        uint64_t packed[kMostSymbols];
        for (unsigned v = 0; v < s.alphabet; v++) {
            packed[v] = 0;
            for (unsigned table = 0; table < t.count; table++)
                packed[v] |= uint64_t(t.lengths[table][v]) << (kCostBits * table);
        }
        size_t moved = 0;
        for (size_t group = 0; group < t.groups; group++) {
            size_t from = group * kGroupSymbols, to = std::min(from + kGroupSymbols, s.count);
            uint64_t costs = 0;
            for (size_t i = from; i < to; i++) costs += packed[symbols[i]];
            unsigned best = 0;
            uint64_t bestCost = costs & ((1u << kCostBits) - 1);
            for (unsigned table = 1; table < t.count; table++) {
                uint64_t cost = (costs >> (kCostBits * table)) & ((1u << kCostBits) - 1);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = table;
                }
            }
            if (round > 0) {
                if (t.selectors[group] == best) continue;
                for (size_t i = from; i < to; i++) frequencies[t.selectors[group]][symbols[i]]--;
            }
            t.selectors[group] = static_cast<unsigned char>(best);
            moved++;
            for (size_t i = from; i < to; i++) frequencies[best][symbols[i]]++;
        }
        // No group changed tables: the tables stay as they are, and so would every round after.
        if (round > 0 && moved == 0) break;
        // A table whose frequencies are those of the round before keeps its lengths.
        for (unsigned table = 0; table < t.count; table++)
            if (round == 0 || memcmp(frequencies[table], before[table], s.alphabet * sizeof(uint32_t)) != 0)
                MakeCodeLengths(frequencies[table], s.alphabet, kMostCodeBits, t.lengths[table]);
        memcpy(before, frequencies, sizeof before);
    }
    // Canonical codes, shorter first and in symbol order within a length, as decoders rebuild them.
    for (unsigned table = 0; table < t.count; table++) {
        uint32_t code = 0;
        for (unsigned bits = 1; bits <= kMostCodeBits; bits++) {
            for (unsigned v = 0; v < s.alphabet; v++)
                if (t.lengths[table][v] == bits) t.codes[table][v] = code++;
            code <<= 1;
        }
    }
}

// Gathers bits in a register and bytes in a small buffer, and hands whole bytes to the bit
// writer a buffer at a time.
class BitSink {
public:
    explicit BitSink(BitWriter &out) : out_(out) {}
    void put(uint32_t value, unsigned count) {  // count at most 32
        held_ = held_ << count | value;
        heldBits_ += count;
        if (heldBits_ < 32) return;
        heldBits_ -= 32;
        uint32_t word = uint32_t(held_ >> heldBits_);
        bytes_[filled_] = static_cast<unsigned char>(word >> 24);
        bytes_[filled_ + 1] = static_cast<unsigned char>(word >> 16);
        bytes_[filled_ + 2] = static_cast<unsigned char>(word >> 8);
        bytes_[filled_ + 3] = static_cast<unsigned char>(word);
        filled_ += 4;
        held_ &= (uint64_t(1) << heldBits_) - 1;
        if (filled_ == sizeof bytes_) drain();
    }
    bool flush() {
        drain();
        ok_ = out_.putBits(held_, heldBits_) && ok_;
        held_ = 0;
        heldBits_ = 0;
        return ok_;
    }

private:
    void drain() {
        ok_ = out_.putBitsFrom(bytes_, 0, uint64_t(filled_) * 8) && ok_;
        filled_ = 0;
    }

    BitWriter &out_;
    uint64_t held_ = 0;
    unsigned heldBits_ = 0;
    unsigned char bytes_[4096];
    size_t filled_ = 0;
    bool ok_ = true;
};

void PutBlockBody(BitSink &sink, const SymbolCell *symbols, const Symbols &s, const Tables &t) {
    sink.put(0, 1);  // not randomised
    sink.put(s.origin, 24);
    unsigned ranges = 0;
    for (unsigned range = 0; range < 16; range++)
        for (unsigned byte = 0; byte < 16; byte++)
            if (s.used[range * 16 + byte]) {
                ranges |= 0x8000u >> range;
                break;
            }
    sink.put(ranges, 16);
    for (unsigned range = 0; range < 16; range++) {
        if (!(ranges & (0x8000u >> range))) continue;
        unsigned bits = 0;
        for (unsigned byte = 0; byte < 16; byte++)
            if (s.used[range * 16 + byte]) bits |= 0x8000u >> byte;
        sink.put(bits, 16);
    }
    sink.put(t.count, 3);
    sink.put(uint32_t(t.groups), 15);
    // Selectors by move-to-front, each position in unary.
    unsigned char order[kMostTables];
    for (unsigned table = 0; table < t.count; table++) order[table] = static_cast<unsigned char>(table);
    for (size_t group = 0; group < t.groups; group++) {
        unsigned char selector = t.selectors[group];
        unsigned position = 0;
        while (order[position] != selector) position++;
        memmove(order + 1, order, position);
        order[0] = selector;
        sink.put(((1u << position) - 1) << 1, position + 1);
    }
    // Each table's lengths as steps from the one before: 10 up, 11 down, 0 to the next symbol.
    for (unsigned table = 0; table < t.count; table++) {
        unsigned current = t.lengths[table][0];
        sink.put(current, 5);
        for (unsigned v = 0; v < s.alphabet; v++) {
            unsigned wanted = t.lengths[table][v];
            for (; current < wanted; current++) sink.put(2, 2);
            for (; current > wanted; current--) sink.put(3, 2);
            sink.put(0, 1);
        }
    }
    for (size_t group = 0; group < t.groups; group++) {
        const unsigned char *lengths = t.lengths[t.selectors[group]];
        const uint32_t *codes = t.codes[t.selectors[group]];
        size_t from = group * kGroupSymbols, to = std::min(from + kGroupSymbols, s.count);
        for (size_t i = from; i < to; i++) sink.put(codes[symbols[i]], lengths[symbols[i]]);
    }
}

} // namespace

size_t WriterArrayBytes(int level, size_t count) { return 5 * BlockArrayBytes(level, count); }

void MakeCodeLengths(const uint32_t *frequencies, unsigned symbols, unsigned mostBits, unsigned char *lengths) {
    // Huffman's merging with two queues: leaves sorted by weight, and the merged nodes, which
    // come out in order of weight. Where the longest code is too long, the weights are flattened
    // (halved, plus one) and the code made again.
    uint32_t weight[2 * kMostSymbols];
    unsigned parent[2 * kMostSymbols], depth[2 * kMostSymbols], leaves[kMostSymbols];
    uint64_t keys[kMostSymbols];
    for (unsigned v = 0; v < symbols; v++) weight[v] = frequencies[v] ? frequencies[v] : 1;
    for (;;) {
        // Leaves by weight, then by symbol. Weight 1, the least, is common (every unused
        // symbol): those come first as they stand; the rest sort as keys of weight and symbol,
        // whose order is the same.
        unsigned light = 0, heavy = 0;
        for (unsigned v = 0; v < symbols; v++) {
            if (weight[v] == 1)
                leaves[light++] = v;
            else
                keys[heavy++] = uint64_t(weight[v]) << 9 | v;
        }
        std::sort(keys, keys + heavy);
        for (unsigned i = 0; i < heavy; i++) leaves[light + i] = unsigned(keys[i] & 511);
        unsigned nextLeaf = 0, nextMerged = symbols, made = symbols;
        auto lightest = [&]() {
            if (nextLeaf < symbols && (nextMerged == made || weight[leaves[nextLeaf]] <= weight[nextMerged]))
                return leaves[nextLeaf++];
            return nextMerged++;
        };
        while (made < 2 * symbols - 1) {
            unsigned a = lightest(), b = lightest();
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
            made++;
        }
        unsigned root = made - 1, longest = 0;
        depth[root] = 0;
        for (unsigned node = root; node-- > 0;) depth[node] = depth[parent[node]] + 1;
        for (unsigned v = 0; v < symbols; v++) longest = std::max(longest, depth[v]);
        if (longest <= mostBits) break;
        for (unsigned v = 0; v < symbols; v++) weight[v] = weight[v] / 2 + 1;
    }
    for (unsigned v = 0; v < symbols; v++) lengths[v] = static_cast<unsigned char>(depth[v]);
}

Bzip2Status WriteOneBlockStream(int level, const unsigned char *bytes, size_t count, ByteBuffer &stream,
                                BzMemoryCache *memory) {
    if (level < 1 || level > 9 || count == 0) return Bzip2Status::BadArgument;
    Workspace work(memory, level, count);
    if (!work.ok()) return Bzip2Status::NoMemory;
    size_t length = FirstStage(bytes, count, work.block, BlockLimit(level));
    if (length == 0) return Bzip2Status::BadArgument;
    uint32_t crc = FinishBlockCrc(UpdateBlockCrc(kCrcStart, bytes, count));

    size_t turn = 0;
    if (!SortRotations(work.block, work.suffixes, length, &turn)) return Bzip2Status::NoMemory;
    Symbols s;
    const unsigned char *column = LastColumn(work.block, work.suffixes, length, (length - turn) % length, s);
    work.releaseBlock();
    SymbolCell *symbols = work.symbolsAfter(length);
    MoveToFront(column, length, symbols, s);

    unsigned char selectors[(BlockCapacity(9) + 1 + kGroupSymbols - 1) / kGroupSymbols];
    Tables t;
    t.selectors = selectors;
    ChooseTables(symbols, s, t);

    stream.clear();
    if (!stream.reserve(count + count / 16 + 1024)) return Bzip2Status::NoMemory;
    BitWriter out(stream);
    if (!PutStreamHeader(out, level) || !out.putBits(kBlockMagic, kMagicBits) || !out.putBits(crc, kCrcBits))
        return Bzip2Status::NoMemory;
    BitSink sink(out);
    PutBlockBody(sink, symbols, s, t);
    if (!sink.flush() || !PutEndRecord(out, CombineCrc(0, crc)) || !out.padToByte()) return Bzip2Status::NoMemory;
    return Bzip2Status::Ok;
}

} // namespace vxcodec
