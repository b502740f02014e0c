// The block-parallel encoder: pieces of input in a window, compressed by the pool, joined in
// order under one header and one end-of-stream record.
#include "bzip2_block_writer.h"
#include "bzip2_format.h"
#include "worker_pool.h"

#include <algorithm>
#include <new>

namespace vxcodec {

Bzip2Status CompressBlock(int level, const unsigned char *bytes, size_t count, Bzip2Block &block,
                          BzMemoryCache *memory, Bzip2PieceCoder coder) {
    Bzip2Status status = coder == Bzip2PieceCoder::Own ? WriteOneBlockStream(level, bytes, count, block.stream, memory)
                                                       : CompressOneStream(level, bytes, count, block.stream, memory);
    if (status == Bzip2Status::Ok &&
        !FindSingleBlock(block.stream.data(), block.stream.size(), &block.bits, &block.crc))
        status = Bzip2Status::Internal;
    return status;
}

Bzip2Status CompressStream(int level, const unsigned char *bytes, size_t count, ByteBuffer &stream,
                           BzMemoryCache *memory, Bzip2PieceCoder coder) {
    if (coder == Bzip2PieceCoder::Libbz2) return CompressOneStream(level, bytes, count, stream, memory);
    stream.clear();
    if (!stream.reserve(count + count / 16 + 1024)) return Bzip2Status::NoMemory;
    Bzip2StreamJoiner joiner(level, [&stream](const unsigned char *out, size_t size) {
        return stream.append(out, size);
    });
    size_t pieceSize = Bzip2BlockEncoder::PieceSize(level);
    for (size_t at = 0; at < count; at += pieceSize) {
        Bzip2Block block;  // each piece's own, gone once joined
        Bzip2Status status = CompressBlock(level, bytes + at, std::min(pieceSize, count - at), block, memory, coder);
        if (status == Bzip2Status::Ok) status = joiner.add(block);
        if (status != Bzip2Status::Ok) return status == Bzip2Status::SinkFailed ? Bzip2Status::NoMemory : status;
    }
    Bzip2Status status = joiner.finish();
    return status == Bzip2Status::SinkFailed ? Bzip2Status::NoMemory : status;
}

size_t CompressBlockCost(int level, Bzip2PieceCoder coder) {
    size_t piece = Bzip2BlockEncoder::PieceSize(level);
    if (coder == Bzip2PieceCoder::Own) {
        // The writer's block and suffix array (a whole block's: the first run-length stage can
        // fill it from a piece), the sort's bucket tables of 257 KiB, and the piece; the stream
        // made of it is no larger than the block array and the tables, which are gone by then.
        return WriterArrayBytes(level, piece) + (257u << 10) + piece;
    }
    // What libbz2 touches of its two arrays of four bytes per block byte: seven bytes for each
    // byte of the piece that its sort takes (the arrays are touched no further); its 256 KiB
    // table, the piece, and the stream made of it.
    return 7 * piece + (256u << 10) + 2 * piece;
}

size_t CompressStreamCost(int level, size_t count, Bzip2PieceCoder coder) {
    // The coder's arrays and the stream; the own coder's pieces each make a block of their own
    // before it is joined, in place of its block array. libbz2's arrays count as far as the
    // bytes reach them after the first run-length stage.
    if (coder == Bzip2PieceCoder::Own) {
        size_t piece = std::min(count, Bzip2BlockEncoder::PieceSize(level));
        return WriterArrayBytes(level, piece) + (257u << 10) + (count + count / 16 + 1024);
    }
    size_t block = std::min(count + count / 4, size_t(100000) * size_t(level));
    return 7 * block + (256u << 10) + count;
}

Bzip2StreamJoiner::Bzip2StreamJoiner(int level, Bzip2Sink sink) : level_(level), sink_(std::move(sink)) {}

Bzip2Status Bzip2StreamJoiner::deliver() {
    size_t ready = out_.completeBytes();
    if (ready == 0) return Bzip2Status::Ok;
    if (!sink_(bytes_.data(), ready)) return status_ = Bzip2Status::SinkFailed;
    bytesOut_ += ready;
    out_.dropCompleteBytes();
    return Bzip2Status::Ok;
}

Bzip2Status Bzip2StreamJoiner::add(const Bzip2Block &block) {
    if (status_ != Bzip2Status::Ok) return status_;
    if (!headerWritten_) {
        if (!PutStreamHeader(out_, level_)) return status_ = Bzip2Status::NoMemory;
        headerWritten_ = true;
    }
    if (!out_.putBitsFrom(block.stream.data(), kHeaderBits, block.bits)) return status_ = Bzip2Status::NoMemory;
    combinedCrc_ = CombineCrc(combinedCrc_, block.crc);
    return deliver();
}

Bzip2Status Bzip2StreamJoiner::finish() {
    if (status_ != Bzip2Status::Ok) return status_;
    if (!headerWritten_ && !PutStreamHeader(out_, level_)) return status_ = Bzip2Status::NoMemory;
    headerWritten_ = true;
    if (!PutEndRecord(out_, combinedCrc_) || !out_.padToByte()) return status_ = Bzip2Status::NoMemory;
    return deliver();
}

namespace {

// One piece of input and, once compressed, its block.
struct Piece : WorkerPool::Task {
    Bzip2PieceCoder coder = kDefaultPieceCoder;
    int level = 9;
    BzMemoryCache *memory = nullptr;
    ByteBuffer input;
    Bzip2Block block;
    Bzip2Status status = Bzip2Status::Ok;

    void run() override { status = CompressBlock(level, input.data(), input.size(), block, memory, coder); }
};

} // namespace

struct Bzip2BlockEncoder::State {
    State(int level, WorkerPool *own, WorkerPool &pool, Bzip2Sink sink, Bzip2PieceCoder coder)
        : coder(coder), level(level), ownPool(own), pool(pool), windowSize(WindowFor(pool.threads())),
          joiner(level, std::move(sink)) {}
    ~State();

    Bzip2Status fail(Bzip2Status error) { return status = error; }
    Bzip2Status submitFilling();
    Bzip2Status emitHead();
    Bzip2Status emitFinishedHeads();
    Piece *takeSpare();

    Bzip2PieceCoder coder;
    int level;
    WorkerPool *ownPool;  // the pool of an encoder that has one of its own
    WorkerPool &pool;
    unsigned windowSize;
    Piece **window = nullptr;  // ring of windowSize pieces in flight, oldest at head
    unsigned head = 0, count = 0;
    Piece **spares = nullptr;  // pieces emitted, kept for their buffers
    unsigned spareCount = 0;
    Piece *filling = nullptr;
    Bzip2StreamJoiner joiner;
    uint64_t bytesIn = 0;
    Bzip2Status status = Bzip2Status::Ok;
    bool finished = false;
};

Bzip2BlockEncoder::State::~State() {
    for (unsigned i = 0; i < count; i++) {
        Piece *piece = window[(head + i) % windowSize];
        pool.withdraw(piece);
        delete piece;
    }
    for (unsigned i = 0; i < spareCount; i++) delete spares[i];
    delete filling;
    delete[] window;
    delete[] spares;
    delete ownPool;
}

Piece *Bzip2BlockEncoder::State::takeSpare() {
    if (spareCount > 0) {
        Piece *piece = spares[--spareCount];
        piece->input.clear();
        piece->status = Bzip2Status::Ok;
        return piece;
    }
    Piece *piece = new (std::nothrow) Piece;
    if (!piece) return nullptr;
    piece->coder = coder;
    piece->level = level;
    piece->memory = &pool.memory();
    if (!piece->input.reserve(PieceSize(level))) {
        delete piece;
        return nullptr;
    }
    return piece;
}

Bzip2Status Bzip2BlockEncoder::State::emitHead() {
    Piece *piece = window[head];
    pool.wait(piece);
    head = (head + 1) % windowSize;
    count--;
    spares[spareCount++] = piece;
    if (piece->status != Bzip2Status::Ok) return fail(piece->status);
    Bzip2Status added = joiner.add(piece->block);
    return added == Bzip2Status::Ok ? added : fail(added);
}

// Stops at the first unfinished piece, even if later ones are done, to keep the blocks in input
// order.
Bzip2Status Bzip2BlockEncoder::State::emitFinishedHeads() {
    while (count > 0 && pool.isDone(window[head]))
        if (emitHead() != Bzip2Status::Ok) return status;
    return Bzip2Status::Ok;
}

Bzip2Status Bzip2BlockEncoder::State::submitFilling() {
    if (count == windowSize && emitHead() != Bzip2Status::Ok) return status;
    window[(head + count) % windowSize] = filling;
    count++;
    pool.submit(filling, CompressBlockCost(level, coder));
    filling = nullptr;
    return emitFinishedHeads();
}

Bzip2BlockEncoder::Bzip2BlockEncoder(int level, unsigned jobs, Bzip2Sink sink, Bzip2PieceCoder coder)
    : Bzip2BlockEncoder(level, new (std::nothrow) WorkerPool(ThreadsFor(jobs)), std::move(sink), true, coder) {}

Bzip2BlockEncoder::Bzip2BlockEncoder(int level, WorkerPool &pool, Bzip2Sink sink, Bzip2PieceCoder coder)
    : Bzip2BlockEncoder(level, &pool, std::move(sink), false, coder) {}

Bzip2BlockEncoder::Bzip2BlockEncoder(int level, WorkerPool *pool, Bzip2Sink sink, bool owned, Bzip2PieceCoder coder)
    : state_(pool ? new (std::nothrow) State(level, owned ? pool : nullptr, *pool, std::move(sink), coder) : nullptr) {
    if (!state_) {
        if (owned) delete pool;
        return;
    }
    State &s = *state_;
    if (level < 1 || level > 9) {
        s.fail(Bzip2Status::BadArgument);
        return;
    }
    s.window = new (std::nothrow) Piece *[s.windowSize];
    s.spares = new (std::nothrow) Piece *[s.windowSize + 1];
    if (!s.window || !s.spares) s.fail(Bzip2Status::NoMemory);
}

Bzip2BlockEncoder::~Bzip2BlockEncoder() { delete state_; }

uint64_t Bzip2BlockEncoder::bytesIn() const { return state_ ? state_->bytesIn : 0; }
uint64_t Bzip2BlockEncoder::bytesOut() const { return state_ ? state_->joiner.bytesOut() : 0; }

size_t Bzip2BlockEncoder::PieceSize(int level) {
    // libbz2 ends a block once it holds 100000 * level - 19 bytes after the run-length stage,
    // which turns a run of 4 equal bytes into 5.
    size_t blockLimit = size_t(100000) * size_t(level) - 19;
    // At level 9 the limit is 899981, giving 719984 - 4 = 719980 bytes. If all were runs of 4,
    // they would grow to 899975, still below the limit.
    return blockLimit * 4 / 5 - 4;
}

Bzip2Status Bzip2BlockEncoder::write(const void *bytes, size_t count) {
    if (!state_) return Bzip2Status::NoMemory;
    State &s = *state_;
    if (s.status != Bzip2Status::Ok) return s.status;
    if (s.finished) return s.fail(Bzip2Status::BadArgument);
    const unsigned char *from = static_cast<const unsigned char *>(bytes);
    size_t pieceSize = PieceSize(s.level);
    while (count > 0) {
        if (!s.filling && !(s.filling = s.takeSpare())) return s.fail(Bzip2Status::NoMemory);
        ByteBuffer &input = s.filling->input;
        size_t take = pieceSize - input.size();
        if (take > count) take = count;
        input.append(from, take);  // within the capacity reserved for a piece
        from += take;
        count -= take;
        s.bytesIn += take;
        // Submitted as soon as it is full, so filling always has room when the loop comes round.
        // Cuts depend on position alone, not on how the caller divides its writes.
        if (input.size() == pieceSize && s.submitFilling() != Bzip2Status::Ok) return s.status;
    }
    return Bzip2Status::Ok;
}

Bzip2Status Bzip2BlockEncoder::finish() {
    if (!state_) return Bzip2Status::NoMemory;
    State &s = *state_;
    if (s.status != Bzip2Status::Ok) return s.status;
    if (s.finished) return s.fail(Bzip2Status::BadArgument);
    if (s.filling && !s.filling->input.empty() && s.submitFilling() != Bzip2Status::Ok) return s.status;
    while (s.count > 0)
        if (s.emitHead() != Bzip2Status::Ok) return s.status;
    Bzip2Status ended = s.joiner.finish();
    if (ended != Bzip2Status::Ok) return s.fail(ended);
    s.finished = true;
    return Bzip2Status::Ok;
}

} // namespace vxcodec
