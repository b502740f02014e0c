// The block-parallel encoder: pieces of input in a window, compressed by the pool, joined in
// order under one header and one end-of-stream record.
#include "bzip2_format.h"
#include "worker_pool.h"

#include <new>

namespace vxcodec {
namespace {

// One piece of input and, once compressed, the one-block stream made of it.
struct Piece : WorkerPool::Task {
    Bzip2PieceCoder coder = kDefaultPieceCoder;
    int level = 9;
    BzMemoryCache *memory = nullptr;
    ByteBuffer input;
    ByteBuffer stream;
    uint64_t blockBits = 0;
    uint32_t crc = 0;
    Bzip2Status status = Bzip2Status::Ok;

    void run() override {
        status = CompressPiece(coder, level, input.data(), input.size(), stream, &blockBits, &crc, memory);
    }
};

} // namespace

struct Bzip2BlockEncoder::State {
    State(int level, unsigned jobs, Bzip2Sink sink, Bzip2PieceCoder coder)
        : coder(coder), level(level), sink(std::move(sink)), memory(ThreadsFor(jobs) + 1), pool(ThreadsFor(jobs)),
          windowSize(WindowFor(jobs)) {}
    ~State();

    Bzip2Status fail(Bzip2Status error) { return status = error; }
    Bzip2Status submitFilling();
    Bzip2Status emitHead();
    Bzip2Status emitFinishedHeads();
    Bzip2Status deliver();
    Piece *takeSpare();

    Bzip2PieceCoder coder;
    int level;
    Bzip2Sink sink;
    BzMemoryCache memory;  // outlives the pool's threads
    WorkerPool pool;
    unsigned windowSize;
    Piece **window = nullptr;  // ring of windowSize pieces in flight, oldest at head
    unsigned head = 0, count = 0;
    Piece **spares = nullptr;  // pieces emitted, kept for their buffers
    unsigned spareCount = 0;
    Piece *filling = nullptr;
    ByteBuffer outBytes;
    BitWriter out{outBytes};
    uint32_t combinedCrc = 0;
    uint64_t bytesIn = 0, bytesOut = 0;
    Bzip2Status status = Bzip2Status::Ok;
    bool headerWritten = false, finished = false;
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
    piece->memory = &memory;
    if (!piece->input.reserve(PieceSize(level))) {
        delete piece;
        return nullptr;
    }
    return piece;
}

Bzip2Status Bzip2BlockEncoder::State::deliver() {
    size_t ready = out.completeBytes();
    if (ready == 0) return Bzip2Status::Ok;
    if (!sink(outBytes.data(), ready)) return fail(Bzip2Status::SinkFailed);
    bytesOut += ready;
    out.dropCompleteBytes();
    return Bzip2Status::Ok;
}

Bzip2Status Bzip2BlockEncoder::State::emitHead() {
    Piece *piece = window[head];
    pool.wait(piece);
    head = (head + 1) % windowSize;
    count--;
    spares[spareCount++] = piece;
    if (piece->status != Bzip2Status::Ok) return fail(piece->status);
    if (!headerWritten) {
        if (!PutStreamHeader(out, level)) return fail(Bzip2Status::NoMemory);
        headerWritten = true;
    }
    if (!out.putBitsFrom(piece->stream.data(), kHeaderBits, piece->blockBits)) return fail(Bzip2Status::NoMemory);
    combinedCrc = CombineCrc(combinedCrc, piece->crc);
    return deliver();
}

Bzip2Status Bzip2BlockEncoder::State::emitFinishedHeads() {
    while (count > 0 && pool.isDone(window[head]))
        if (emitHead() != Bzip2Status::Ok) return status;
    return Bzip2Status::Ok;
}

Bzip2Status Bzip2BlockEncoder::State::submitFilling() {
    if (count == windowSize && emitHead() != Bzip2Status::Ok) return status;
    window[(head + count) % windowSize] = filling;
    count++;
    pool.submit(filling);
    filling = nullptr;
    return emitFinishedHeads();
}

Bzip2BlockEncoder::Bzip2BlockEncoder(int level, unsigned jobs, Bzip2Sink sink, Bzip2PieceCoder coder)
    : state_(new (std::nothrow) State(level, jobs, std::move(sink), coder)) {
    if (!state_) return;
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
uint64_t Bzip2BlockEncoder::bytesOut() const { return state_ ? state_->bytesOut : 0; }

size_t Bzip2BlockEncoder::PieceSize(int level) {
    // libbz2 ends a block once it holds 100000 * level - 19 bytes after the run-length stage,
    // which turns a run of 4 equal bytes into 5.
    size_t blockLimit = size_t(100000) * size_t(level) - 19;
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
    if (!s.headerWritten && !PutStreamHeader(s.out, s.level)) return s.fail(Bzip2Status::NoMemory);
    s.headerWritten = true;
    if (!PutEndRecord(s.out, s.combinedCrc) || !s.out.padToByte()) return s.fail(Bzip2Status::NoMemory);
    s.finished = true;
    return s.deliver();
}

} // namespace vxcodec
