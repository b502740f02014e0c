// The block-parallel decoder. The calling thread reads the stream, cuts it into stretches at every
// signature it finds, and hands the stretches to the pool; it then takes their results in order.
// A stretch that decodes as one block is output. One that needed bits past its end may have been
// cut at a false signature inside compressed data: it is joined to the next stretch and decoded
// again. One that fails on its own bits is damage: libbz2 would fail there on the whole stream as
// well. Where the stretches give no answer (the data end, joins do not help, no signature comes),
// the rest is decoded as one libbz2 stream, which says what libbz2 would have said of it.
#include "bzip2_format.h"
#include "priming_block.h"
#include "signature_scanner.h"
#include "stretch_decode.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace vxcodec {
namespace {

constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kChunk = 64 * 1024;
// Output held back per stretch until its block is checked; a block that makes more is checked
// first and then decoded again straight to the sink.
constexpr size_t kKeptOutput = 2 * 1024 * 1024;
// Input without a signature for this long is no block a bzip2 encoder makes.
constexpr size_t kLongestStretch = 16 * 1024 * 1024;
// Joins of one stretch before the rest is decoded as one stream.
constexpr unsigned kMostMerges = 3;
// Stream bytes the stretches cut off may hold before the oldest is settled, whatever the
// thread count.
constexpr size_t kWindowBytes = 8 * 1024 * 1024;

// Holds a stretch's output until the stretch is known to be a block; past kKeptOutput it only
// lets the decode go on, to check the block.
class HeldOutput : public StretchOutput {
public:
    explicit HeldOutput(ByteBuffer &buffer) : buffer_(buffer) {}
    bool take(const unsigned char *bytes, size_t count) override {
        if (overflowed_) return true;
        if (buffer_.size() + count > kKeptOutput) {
            buffer_.release();
            overflowed_ = true;
            return true;
        }
        return buffer_.append(bytes, count);
    }
    bool overflowed() const { return overflowed_; }

private:
    ByteBuffer &buffer_;
    bool overflowed_ = false;
};

// The bits from one signature to the next.
struct Stretch : WorkerPool::Task {
    int level = 0;
    BzMemoryCache *memory = nullptr;
    uint64_t start = 0, end = 0;           // bit positions in the stream
    uint64_t firstByte = 0;                // stream offset of input[0]: start / 8
    Signature kind = Signature::None;      // what the bits at start are
    bool final = false;                    // not cut at its end: decoded only within one stream
    bool oversized = false;                // grew past kLongestStretch without a signature
    unsigned merges = 0;
    ByteBuffer input;                      // stream bytes from start / 8 to (end + 7) / 8
    std::atomic<bool> abandoned{false};
    StretchOutcome outcome = StretchOutcome::Ambiguous;
    bool overflowed = false;
    ByteBuffer output;

    unsigned phase() const { return unsigned(start % 8); }
    uint64_t heldEnd() const { return firstByte + input.size(); }
    uint32_t storedCrc() const { return uint32_t(ReadBits(input.data(), phase() + kMagicBits, kCrcBits)); }

    void run() override {
        output.clear();
        HeldOutput held(output);
        outcome = DecodeStretch(level, input.data(), phase(), end - start, held, memory, &abandoned);
        // Held output refuses only when it cannot grow.
        if (outcome == StretchOutcome::Stopped) outcome = StretchOutcome::NoMemory;
        overflowed = held.overflowed();
    }
};

// Output of a decode as one stream: the priming block's to drop, the rest to the sink or, on a
// first pass, only counted.
struct OneStreamOutput {
    bool counting = false;
    size_t discard = 0;
    uint64_t counted = 0;
};

class StreamDecode;

class SinkOutput : public StretchOutput {
public:
    explicit SinkOutput(StreamDecode &decode) : decode_(decode) {}
    bool take(const unsigned char *bytes, size_t count) override;

private:
    StreamDecode &decode_;
};

// One call of Bzip2BlockDecoder::decode.
class StreamDecode {
public:
    StreamDecode(WorkerPool &pool, BzMemoryCache &memory, const Bzip2Source &source, const Bzip2Sink &sink,
                 bool sizeExpected, uint64_t expectedSize, const std::vector<uint64_t> &falseBoundaries)
        : source_(source), sink_(sink), sizeExpected_(sizeExpected), expectedSize_(expectedSize),
          falseBoundaries_(falseBoundaries), pool_(pool), memory_(memory),
          windowSize_(WindowFor(pool.threads())), capacity_(windowSize_ + 1) {}
    ~StreamDecode();

    Bzip2DecodeResult run();
    bool emit(const unsigned char *bytes, size_t count);

private:
    void fail(Bzip2Status status) {
        result_.status = status;
        finished_ = true;
    }
    void succeed();
    Stretch *newStretch();
    void recycle(Stretch *stretch);
    Stretch *windowAt(unsigned index) { return window_[(head_ + index) % capacity_]; }
    void push(Stretch *stretch);
    void popHead();
    bool windowFull();

    bool readMore();
    bool readHeader();
    void step();
    bool headNeedsNext();
    bool scanCurrent();
    void split(uint64_t at, Signature kind);
    void pushFinal();
    void settleHead();
    void emitBlock(Stretch *head);
    void mergeNext(Stretch *head);
    void finishAtEnd(uint64_t start);
    void copyHeld(uint64_t fromByte, size_t count, unsigned char *to);
    void decodeRestAsOneStream(uint64_t start);
    Bzip2Status decodeOneStream(uint64_t start, bool counting);
    Bzip2Status feedOneStream(bz_stream &z, const unsigned char *bytes, size_t count, OneStreamOutput &output,
                              bool &ended);

    const Bzip2Source &source_;
    const Bzip2Sink &sink_;
    bool sizeExpected_;
    uint64_t expectedSize_;
    const std::vector<uint64_t> &falseBoundaries_;
    size_t nextFalse_ = 0;
    WorkerPool &pool_;
    BzMemoryCache &memory_;
    unsigned windowSize_, capacity_;
    Stretch **window_ = nullptr;  // ring of stretches cut off, oldest (the next to settle) at head
    unsigned head_ = 0, count_ = 0;
    Stretch **spares_ = nullptr;
    unsigned spareCount_ = 0;
    Stretch *current_ = nullptr;  // the stretch being read and scanned
    uint64_t scanFrom_ = 0;       // bit position from which current_ is still to be scanned
    int level_ = 0;
    bool inputEnded_ = false;
    bool finished_ = false;
    uint32_t combinedCrc_ = 0;
    Bzip2DecodeResult result_;
};

bool SinkOutput::take(const unsigned char *bytes, size_t count) { return decode_.emit(bytes, count); }

StreamDecode::~StreamDecode() {
    for (unsigned i = 0; i < count_; i++) {
        Stretch *stretch = windowAt(i);
        stretch->abandoned.store(true, std::memory_order_relaxed);
    }
    for (unsigned i = 0; i < count_; i++) {
        Stretch *stretch = windowAt(i);
        pool_.withdraw(stretch);
        delete stretch;
    }
    for (unsigned i = 0; i < spareCount_; i++) delete spares_[i];
    delete current_;
    delete[] window_;
    delete[] spares_;
}

Stretch *StreamDecode::newStretch() {
    Stretch *stretch = spareCount_ > 0 ? spares_[--spareCount_] : new (std::nothrow) Stretch;
    if (!stretch) return nullptr;
    stretch->level = level_;
    stretch->memory = &memory_;
    stretch->start = stretch->end = stretch->firstByte = 0;
    stretch->kind = Signature::None;
    stretch->final = stretch->oversized = stretch->overflowed = false;
    stretch->merges = 0;
    stretch->input.clear();
    stretch->output.clear();
    stretch->abandoned.store(false, std::memory_order_relaxed);
    stretch->outcome = StretchOutcome::Ambiguous;
    return stretch;
}

void StreamDecode::recycle(Stretch *stretch) {
    if (spareCount_ < capacity_ + 1) spares_[spareCount_++] = stretch;
    else delete stretch;
}

void StreamDecode::push(Stretch *stretch) {
    window_[(head_ + count_) % capacity_] = stretch;
    count_++;
}

void StreamDecode::popHead() {
    head_ = (head_ + 1) % capacity_;
    count_--;
}

bool StreamDecode::windowFull() {
    if (count_ >= windowSize_) return true;
    size_t held = 0;
    for (unsigned i = 0; i < count_; i++) held += windowAt(i)->input.size();
    return held >= kWindowBytes;
}

void StreamDecode::succeed() {
    if (sizeExpected_ && result_.bytesOut < expectedSize_) fail(Bzip2Status::OutputTooShort);
    else fail(Bzip2Status::Ok);
}

bool StreamDecode::emit(const unsigned char *bytes, size_t count) {
    if (sizeExpected_ && expectedSize_ - result_.bytesOut < count) {
        size_t room = size_t(expectedSize_ - result_.bytesOut);
        if (room > 0 && !sink_(bytes, room)) {
            fail(Bzip2Status::SinkFailed);
            return false;
        }
        result_.bytesOut += room;
        fail(Bzip2Status::OutputTooLong);
        return false;
    }
    if (count > 0 && !sink_(bytes, count)) {
        fail(Bzip2Status::SinkFailed);
        return false;
    }
    result_.bytesOut += count;
    return true;
}

bool StreamDecode::readMore() {
    ByteBuffer &input = current_->input;
    if (!input.reserve(input.size() + kReadSize)) {
        fail(Bzip2Status::NoMemory);
        return false;
    }
    long long count = source_(input.data() + input.size(), kReadSize);
    if (count < 0 || count > (long long)kReadSize) {
        fail(Bzip2Status::SourceFailed);
        return false;
    }
    if (count == 0) inputEnded_ = true;
    input.resize(input.size() + size_t(count));
    result_.bytesIn += uint64_t(count);
    return true;
}

bool StreamDecode::readHeader() {
    if (!(current_ = newStretch())) {
        fail(Bzip2Status::NoMemory);
        return false;
    }
    // The header and the first signature, when the data hold them.
    const size_t wanted = (kHeaderBits + kMagicBits) / 8;
    while (current_->input.size() < wanted && !inputEnded_)
        if (!readMore()) return false;
    const unsigned char *bytes = current_->input.data();
    level_ = current_->input.size() >= kHeaderBits / 8 ? ParseStreamHeader(bytes) : 0;
    if (level_ == 0) {
        // No bzip2 header: libbz2 says what it makes of the data.
        decodeRestAsOneStream(0);
        return false;
    }
    current_->level = level_;
    current_->kind = current_->input.size() >= wanted ? SignatureAt(bytes, kHeaderBits) : Signature::None;
    current_->input.consume(kHeaderBits / 8);
    current_->start = kHeaderBits;
    current_->firstByte = kHeaderBits / 8;
    scanFrom_ = kHeaderBits + 1;
    return true;
}

Bzip2DecodeResult StreamDecode::run() {
    window_ = new (std::nothrow) Stretch *[capacity_];
    spares_ = new (std::nothrow) Stretch *[capacity_ + 1];
    if (!window_ || !spares_) {
        fail(Bzip2Status::NoMemory);
        return result_;
    }
    if (readHeader())
        while (!finished_) step();
    return result_;
}

// The head was decoded and needs joining to a stretch not yet cut off.
bool StreamDecode::headNeedsNext() {
    Stretch *head = windowAt(0);
    return count_ < 2 && head->kind == Signature::Block && !head->final && pool_.isDone(head) &&
           head->outcome == StretchOutcome::Ambiguous && head->merges < kMostMerges;
}

void StreamDecode::step() {
    // A stretch that is no block is settled at once, before it is cut off: there libbz2 either
    // ends the stream or fails, whatever follows.
    if (count_ == 0 && current_ && current_->kind != Signature::Block) {
        if (current_->kind == Signature::End) finishAtEnd(current_->start);
        else decodeRestAsOneStream(current_->start);
        return;
    }
    bool needsNext = count_ > 0 && headNeedsNext();
    if (count_ > 0 && !needsNext) {
        Stretch *head = windowAt(0);
        bool settledWithoutWait = head->kind != Signature::Block || head->final || pool_.isDone(head);
        if (settledWithoutWait || !current_ || windowFull()) {
            settleHead();
            return;
        }
    }
    // Cut off more stretches: scan what is held, else read more, else the rest is the last.
    if (!current_) {
        if (count_ > 0) settleHead();
        else fail(Bzip2Status::Internal);
        return;
    }
    if (scanCurrent()) return;
    if (current_->oversized || inputEnded_) {
        pushFinal();
        return;
    }
    readMore();
}

bool StreamDecode::scanCurrent() {
    Stretch *stretch = current_;
    uint64_t base = stretch->firstByte * 8;
    uint64_t limit = base + ScanLimitBit(stretch->input.size());
    if (scanFrom_ >= limit) return false;
    uint64_t found = 0;
    Signature kind = Signature::None;
    bool hit = FindSignature(stretch->input.data(), stretch->input.size(), scanFrom_ - base, &found, &kind);
    uint64_t at = hit ? base + found : limit;
    while (nextFalse_ < falseBoundaries_.size() && falseBoundaries_[nextFalse_] < scanFrom_) nextFalse_++;
    if (nextFalse_ < falseBoundaries_.size() && falseBoundaries_[nextFalse_] < at) {
        at = falseBoundaries_[nextFalse_];
        kind = SignatureAt(stretch->input.data(), at - base);
        hit = true;
    }
    if (!hit) {
        scanFrom_ = limit;
        if (stretch->input.size() > kLongestStretch) stretch->oversized = true;
        return false;
    }
    split(at, kind);
    return true;
}

void StreamDecode::split(uint64_t at, Signature kind) {
    Stretch *next = newStretch();
    Stretch *cut = current_;
    size_t from = size_t(at / 8 - cut->firstByte);
    if (!next || !next->input.append(cut->input.data() + from, cut->input.size() - from)) {
        if (next) recycle(next);
        fail(Bzip2Status::NoMemory);
        return;
    }
    next->start = at;
    next->firstByte = at / 8;
    next->kind = kind;
    cut->end = at;
    cut->input.resize(size_t((at + 7) / 8 - cut->firstByte));
    push(cut);
    // Ahead of work not started: the stream's blocks hold up its output and its window.
    if (cut->kind == Signature::Block) pool_.submitAhead(cut, Bzip2BlockDecoder::DecodeCost(level_));
    current_ = next;
    scanFrom_ = at + 1;
}

void StreamDecode::pushFinal() {
    current_->final = true;
    current_->end = current_->heldEnd() * 8;
    push(current_);
    current_ = nullptr;
}

void StreamDecode::settleHead() {
    Stretch *head = windowAt(0);
    if (head->kind == Signature::End) {
        finishAtEnd(head->start);
        return;
    }
    if (head->kind != Signature::Block || head->final) {
        decodeRestAsOneStream(head->start);
        return;
    }
    pool_.wait(head);
    switch (head->outcome) {
    case StretchOutcome::Decoded: emitBlock(head); return;
    case StretchOutcome::Ambiguous:
        // With no next stretch cut off yet, step() reads and scans first.
        if (head->merges >= kMostMerges) decodeRestAsOneStream(head->start);
        else if (count_ >= 2 && windowAt(1)->final) decodeRestAsOneStream(head->start);
        else if (count_ >= 2) mergeNext(head);
        return;
    case StretchOutcome::Corrupt: fail(Bzip2Status::Corrupt); return;
    case StretchOutcome::NoMemory: fail(Bzip2Status::NoMemory); return;
    default: fail(Bzip2Status::Internal); return;
    }
}

void StreamDecode::emitBlock(Stretch *head) {
    if (head->overflowed) {
        // Checked already; decoded again, its output going straight on.
        SinkOutput toSink(*this);
        StretchOutcome again = DecodeStretch(level_, head->input.data(), head->phase(), head->end - head->start,
                                             toSink, &memory_, nullptr);
        if (finished_) return;
        if (again != StretchOutcome::Decoded) {
            fail(again == StretchOutcome::NoMemory ? Bzip2Status::NoMemory : Bzip2Status::Internal);
            return;
        }
    } else if (!emit(head->output.data(), head->output.size())) {
        return;
    }
    result_.blocks++;
    combinedCrc_ = CombineCrc(combinedCrc_, head->storedCrc());
    popHead();
    recycle(head);
}

void StreamDecode::mergeNext(Stretch *head) {
    Stretch *next = windowAt(1);
    next->abandoned.store(true, std::memory_order_relaxed);
    pool_.withdraw(next);
    // The two share a byte when the boundary is not on a byte boundary.
    size_t shared = head->end % 8 ? 1 : 0;
    if (!head->input.append(next->input.data() + shared, next->input.size() - shared)) {
        fail(Bzip2Status::NoMemory);
        return;
    }
    head->end = next->end;
    head->merges++;
    result_.merges++;
    // The joined stretch takes the next one's place in the ring.
    window_[(head_ + 1) % capacity_] = head;
    popHead();
    recycle(next);
    head->run();
}

void StreamDecode::copyHeld(uint64_t fromByte, size_t count, unsigned char *to) {
    uint64_t toByte = fromByte + count;
    auto copyFrom = [&](const Stretch *stretch) {
        uint64_t first = std::max(fromByte, stretch->firstByte);
        uint64_t last = std::min(toByte, stretch->heldEnd());
        for (uint64_t byte = first; byte < last; byte++)
            to[byte - fromByte] = stretch->input.data()[byte - stretch->firstByte];
    };
    for (unsigned i = 0; i < count_; i++) copyFrom(windowAt(i));
    if (current_) copyFrom(current_);
}

void StreamDecode::finishAtEnd(uint64_t start) {
    // As libbz2 does: the end record needs all its bits, then its CRC must be the blocks' CRCs
    // combined; bytes after the record's last byte are not part of the stream.
    uint64_t firstByte = start / 8;
    uint64_t endByte = (start + kEndRecordBits + 7) / 8;
    while (result_.bytesIn < endByte && !inputEnded_ && current_)
        if (!readMore()) return;
    if (result_.bytesIn < endByte) {
        fail(Bzip2Status::Truncated);
        return;
    }
    unsigned char record[(kEndRecordBits + 7) / 8 + 1];
    copyHeld(firstByte, size_t(endByte - firstByte), record);
    if (uint32_t(ReadBits(record, start % 8 + kMagicBits, kCrcBits)) != combinedCrc_) {
        fail(Bzip2Status::Corrupt);
        return;
    }
    if (result_.bytesIn > endByte) {
        fail(Bzip2Status::TrailingData);
        return;
    }
    if (!inputEnded_) {
        unsigned char probe[16];
        long long count = source_(probe, sizeof probe);
        if (count < 0) {
            fail(Bzip2Status::SourceFailed);
            return;
        }
        if (count > 0) {
            result_.bytesIn += uint64_t(count);
            fail(Bzip2Status::TrailingData);
            return;
        }
        inputEnded_ = true;
    }
    succeed();
}

Bzip2Status StreamDecode::feedOneStream(bz_stream &z, const unsigned char *bytes, size_t count,
                                        OneStreamOutput &output, bool &ended) {
    unsigned char out[kChunk];
    z.next_in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    z.avail_in = unsigned(count);
    for (;;) {
        z.next_out = reinterpret_cast<char *>(out);
        z.avail_out = sizeof out;
        int result = BZ2_bzDecompress(&z);
        size_t produced = sizeof out - z.avail_out;
        size_t skipped = std::min(output.discard, produced);
        output.discard -= skipped;
        produced -= skipped;
        if (output.counting) {
            output.counted += produced;
            if (sizeExpected_ && result_.bytesOut + output.counted > expectedSize_) return Bzip2Status::OutputTooLong;
        } else if (produced > 0 && !emit(out + skipped, produced)) {
            return result_.status;
        }
        if (result == BZ_STREAM_END) {
            ended = true;
            return z.avail_in > 0 ? Bzip2Status::TrailingData : Bzip2Status::Ok;
        }
        if (result != BZ_OK) return StatusOfLibraryError(result);
        if (z.avail_in == 0 && z.avail_out > 0) return Bzip2Status::Ok;
    }
}

Bzip2Status StreamDecode::decodeOneStream(uint64_t start, bool counting) {
    // What libbz2 is given before the held bytes from start on.
    ByteBuffer prefix;
    OneStreamOutput output;
    output.counting = counting;
    unsigned phase = unsigned(start % 8);
    if (start >= kHeaderBits && result_.blocks == 0) {
        BitWriter header(prefix);
        if (!PutStreamHeader(header, level_)) return Bzip2Status::NoMemory;
    } else if (start >= kHeaderBits) {
        Bzip2Status made = MakePrimingStart(level_, combinedCrc_, phase, prefix, &output.discard);
        if (made != Bzip2Status::Ok) return made;
    }
    uint64_t fed = start / 8;  // stream offset of the next held byte to give
    if (phase != 0) {
        // The prefix's last byte holds phase bits; the rest of it are the first held byte's.
        unsigned char first = 0;
        copyHeld(fed, 1, &first);
        prefix.data()[prefix.size() - 1] |= static_cast<unsigned char>(first & (0xFF >> phase));
        fed++;
    }

    bz_stream z = {};
    BzMemoryCache::Attach(&memory_, &z);
    int initResult = BZ2_bzDecompressInit(&z, 0, 0);
    if (initResult != BZ_OK) return StatusOfLibraryError(initResult);
    bool ended = false;
    Bzip2Status status = feedOneStream(z, prefix.data(), prefix.size(), output, ended);
    auto feedHeld = [&](const Stretch *stretch) {
        if (status != Bzip2Status::Ok || stretch->heldEnd() <= fed) return;
        const unsigned char *bytes = stretch->input.data() + (fed - stretch->firstByte);
        size_t count = size_t(stretch->heldEnd() - fed);
        fed = stretch->heldEnd();
        status = ended ? Bzip2Status::TrailingData : feedOneStream(z, bytes, count, output, ended);
    };
    for (unsigned i = 0; i < count_; i++) feedHeld(windowAt(i));
    if (current_) feedHeld(current_);
    ByteBuffer readBuffer;
    if (status == Bzip2Status::Ok && !inputEnded_ && !readBuffer.reserve(kReadSize)) status = Bzip2Status::NoMemory;
    while (status == Bzip2Status::Ok && !inputEnded_) {
        long long count = source_(readBuffer.data(), kReadSize);
        if (count < 0 || count > (long long)kReadSize) {
            status = Bzip2Status::SourceFailed;
        } else if (count == 0) {
            inputEnded_ = true;
        } else {
            result_.bytesIn += uint64_t(count);
            status = ended ? Bzip2Status::TrailingData : feedOneStream(z, readBuffer.data(), size_t(count), output, ended);
        }
    }
    BZ2_bzDecompressEnd(&z);
    if (status == Bzip2Status::Ok && !ended) status = Bzip2Status::Truncated;
    return status;
}

void StreamDecode::decodeRestAsOneStream(uint64_t start) {
    result_.wholeStreamDecode = true;
    for (unsigned i = 0; i < count_; i++) windowAt(i)->abandoned.store(true, std::memory_order_relaxed);
    for (unsigned i = 0; i < count_; i++) pool_.withdraw(windowAt(i));
    // libbz2 hands on a block's output before it checks the block. When the rest of the data is
    // held, a first pass that only counts keeps damaged output from the sink.
    if (inputEnded_) {
        Bzip2Status trial = decodeOneStream(start, true);
        if (trial != Bzip2Status::Ok && trial != Bzip2Status::TrailingData && trial != Bzip2Status::OutputTooLong)
            return fail(trial);
    }
    Bzip2Status status = decodeOneStream(start, false);
    if (finished_) return;
    if (status == Bzip2Status::Ok) succeed();
    else fail(status);
}

} // namespace

Bzip2BlockDecoder::Bzip2BlockDecoder(unsigned jobs) : jobs_(jobs) {}

Bzip2BlockDecoder::Bzip2BlockDecoder(WorkerPool &pool) : jobs_(pool.threads()), pool_(&pool) {}

Bzip2BlockDecoder::Bzip2BlockDecoder(unsigned jobs, BzMemoryCache *memory) : jobs_(jobs), memory_(memory) {}

size_t Bzip2BlockDecoder::DecodeCost(int level) {
    // The block decoder's array of four bytes per block byte, its tables and buffers (two
    // chunks at most, libbz2's or the own decoder's), and the output held until the block is
    // checked.
    return size_t(400000) * size_t(level) + 2 * kChunk + kKeptOutput / 2;
}

void Bzip2BlockDecoder::expectSize(uint64_t size) {
    sizeExpected_ = true;
    expectedSize_ = size;
}

void Bzip2BlockDecoder::addFalseBoundaryForTest(uint64_t bitPosition) {
    falseBoundaries_.insert(std::upper_bound(falseBoundaries_.begin(), falseBoundaries_.end(), bitPosition),
                            bitPosition);
}

Bzip2DecodeResult Bzip2BlockDecoder::decode(const Bzip2Source &source, const Bzip2Sink &sink) {
    if (pool_) {
        StreamDecode decode(*pool_, pool_->memory(), source, sink, sizeExpected_, expectedSize_, falseBoundaries_);
        return decode.run();
    }
    WorkerPool own(ThreadsFor(jobs_));
    StreamDecode decode(own, memory_ ? *memory_ : own.memory(), source, sink, sizeExpected_, expectedSize_,
                        falseBoundaries_);
    return decode.run();
}

} // namespace vxcodec
