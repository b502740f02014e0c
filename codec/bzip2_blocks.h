// Block-parallel bzip2 for the archive tools (the stub does not link it).
//
// Bzip2BlockEncoder compresses a stream on several threads into one standard bzip2 stream:
// the input is cut into pieces by position (a fixed size that always fits one bzip2 block), each
// piece is compressed by libbz2 on its own, and the pieces' blocks are joined bit by bit under
// one header and one end-of-stream record. The stream is the same for every thread count, and
// any bzip2 decoder reads it.
//
// Bzip2BlockDecoder decodes one bzip2 stream on several threads: it finds the block signatures
// at any bit position, decodes each block on its own (with the codec's own block decoder, whose
// every outcome is libbz2's on the same bits), checks every block's CRC and the stream's
// combined CRC, and hands the output on in order. The output and the kind of error are those of
// libbz2 decoding the stream alone, for every thread count.
//
// Both work on streams with bounded memory (a window of about two pieces or blocks per thread)
// and keep no state outside their objects, so several may run at once.
#pragma once

#include "codec/bit_writer.h"

#include <functional>
#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace vxcodec {

enum class Bzip2Status {
    Ok,
    NoMemory,       // an allocation failed
    Corrupt,        // not a valid bzip2 stream: bad header, damaged block, CRC that does not match
    Truncated,      // the data end before the stream does
    TrailingData,   // bytes follow the end of the stream
    OutputTooLong,  // the stream decodes to more than the expected size
    OutputTooShort, // the stream ended with fewer bytes than the expected size
    SourceFailed,   // the source reported an error
    SinkFailed,     // the sink refused output
    BadArgument,    // a level outside 1 to 9, or a write after finish
    Internal,       // libbz2 did something this code does not expect
};
const char *Bzip2StatusText(Bzip2Status status);

// Takes output, in order, on the thread that called the encoder or decoder. Returning false
// stops the operation with SinkFailed.
using Bzip2Sink = std::function<bool(const unsigned char *bytes, size_t count)>;
// Fills up to capacity bytes of buffer and returns how many it filled, 0 at the end of the data,
// or a negative value on an error (the operation then ends with SourceFailed).
using Bzip2Source = std::function<long long(unsigned char *buffer, size_t capacity)>;

// What compresses each piece: libbz2, or the codec's own block writer, whose suffix-array sort
// is faster. Each gives a standard stream, the same for every thread count, but not the same
// bytes as the other.
enum class Bzip2PieceCoder { Libbz2, Own };
// The one switch between them: the own block writer, for its speed and its smaller arrays.
constexpr Bzip2PieceCoder kDefaultPieceCoder = Bzip2PieceCoder::Own;

class BzMemoryCache;
class WorkerPool;

// One piece of input (at most Bzip2BlockEncoder::PieceSize(level) bytes) compressed on its own:
// a one-block stream whose block runs from bit 32 for bits bits and stores crc.
struct Bzip2Block {
    ByteBuffer stream;
    uint64_t bits = 0;
    uint32_t crc = 0;
};
// Compresses one piece (1 byte or more) with coder into block, the coder's working memory from
// memory (malloc when null). Every block the encoder makes comes from here.
Bzip2Status CompressBlock(int level, const unsigned char *bytes, size_t count, Bzip2Block &block,
                          BzMemoryCache *memory, Bzip2PieceCoder coder = kDefaultPieceCoder);
// Compresses bytes whole into one stream of their own, the coder's memory from memory. With
// libbz2 as its one-call compression makes it (blocks as full as they go); with the own coder in
// pieces of Bzip2BlockEncoder::PieceSize(level), the stream the block encoder makes of the same
// bytes.
Bzip2Status CompressStream(int level, const unsigned char *bytes, size_t count, ByteBuffer &stream,
                           BzMemoryCache *memory, Bzip2PieceCoder coder = kDefaultPieceCoder);
// What a CompressBlock at level holds while it runs, in bytes (the coder's working arrays, the
// piece and the block): its cost in a WorkerPool.
size_t CompressBlockCost(int level, Bzip2PieceCoder coder = kDefaultPieceCoder);
// What a CompressStream of count bytes at level holds while it runs besides its input: its cost
// in a WorkerPool.
size_t CompressStreamCost(int level, size_t count, Bzip2PieceCoder coder = kDefaultPieceCoder);

// Joins blocks, in order, into one standard stream: header, the blocks bit by bit, and an end
// record with their combined CRC. Output goes to sink as whole bytes are ready.
class Bzip2StreamJoiner {
public:
    Bzip2StreamJoiner(int level, Bzip2Sink sink);
    Bzip2StreamJoiner(const Bzip2StreamJoiner &) = delete;
    Bzip2StreamJoiner &operator=(const Bzip2StreamJoiner &) = delete;
    Bzip2Status add(const Bzip2Block &block);
    Bzip2Status finish();
    uint64_t bytesOut() const { return bytesOut_; }

private:
    Bzip2Status deliver();

    int level_;
    Bzip2Sink sink_;
    ByteBuffer bytes_;
    BitWriter out_{bytes_};  // what is not handed on yet: at most a partial byte between blocks
    uint32_t combinedCrc_ = 0;
    uint64_t bytesOut_ = 0;
    bool headerWritten_ = false;
    Bzip2Status status_ = Bzip2Status::Ok;
};

class Bzip2BlockEncoder {
public:
    // level 1 to 9 as for bzip2; jobs is the number of threads that compress: with 1 (or 0) the
    // caller's thread compresses, with more the caller only reads and joins. Output goes to sink
    // from write() and finish().
    Bzip2BlockEncoder(int level, unsigned jobs, Bzip2Sink sink, Bzip2PieceCoder coder = kDefaultPieceCoder);
    // The pieces compressed by pool's workers (and this thread), beside whatever else it runs.
    Bzip2BlockEncoder(int level, WorkerPool &pool, Bzip2Sink sink, Bzip2PieceCoder coder = kDefaultPieceCoder);
    // Waits for the threads; a stream that was not finished is abandoned.
    ~Bzip2BlockEncoder();
    Bzip2BlockEncoder(const Bzip2BlockEncoder &) = delete;
    Bzip2BlockEncoder &operator=(const Bzip2BlockEncoder &) = delete;

    // Takes more input; blocks while the window of pieces in flight is full. After an error
    // every call returns that error.
    Bzip2Status write(const void *bytes, size_t count);
    // Compresses what is left and writes the end of the stream.
    Bzip2Status finish();

    uint64_t bytesIn() const;
    uint64_t bytesOut() const;

    // The input bytes of one piece at level: four fifths of a block, less a margin, because
    // bzip2's first run-length stage can make 5 bytes of 4.
    static size_t PieceSize(int level);

private:
    Bzip2BlockEncoder(int level, WorkerPool *pool, Bzip2Sink sink, bool owned, Bzip2PieceCoder coder);

    struct State;
    State *state_;
};

struct Bzip2DecodeResult {
    Bzip2Status status = Bzip2Status::Ok;
    uint64_t bytesIn = 0;           // taken from the source
    uint64_t bytesOut = 0;          // given to the sink
    uint64_t blocks = 0;            // blocks decoded and checked one by one
    uint64_t merges = 0;            // stretches decoded again joined to the next one
    bool wholeStreamDecode = false; // the rest was decoded as one stream from the last good block
};

class Bzip2BlockDecoder {
public:
    // jobs: the number of threads that decode: with 1 (or 0) the caller's thread decodes, with
    // more the caller splits the stream, hands output on, and decodes again what must be decoded
    // again (stretches joined after a false signature, blocks whose output is too large to hold).
    explicit Bzip2BlockDecoder(unsigned jobs);
    // The blocks decoded by pool's workers (and this thread), beside whatever else it runs.
    explicit Bzip2BlockDecoder(WorkerPool &pool);
    // On the caller's thread alone; libbz2's memory from memory when it is given.
    Bzip2BlockDecoder(unsigned jobs, BzMemoryCache *memory);
    Bzip2BlockDecoder(const Bzip2BlockDecoder &) = delete;
    Bzip2BlockDecoder &operator=(const Bzip2BlockDecoder &) = delete;

    // The stream must decode to exactly size bytes: output stops before it would pass size
    // (OutputTooLong), and a stream that ends short gives OutputTooShort.
    void expectSize(uint64_t size);

    // Decodes one stream that fills the source to its end. The sink receives a prefix of the
    // stream's output, never more than the expected size. Output of a block goes on only once the
    // block has been checked, except where the decode falls back to one stream (wholeStreamDecode)
    // before all the data have been read: that output goes on as libbz2 makes it.
    Bzip2DecodeResult decode(const Bzip2Source &source, const Bzip2Sink &sink);

    // For tests: bit positions in the stream that the splitter takes for block signatures besides
    // those it finds, as a signature that happens to occur inside compressed data would be.
    void addFalseBoundaryForTest(uint64_t bitPosition);

    // What decoding one block of a stream at level holds while it runs, in bytes: its cost in a
    // WorkerPool.
    static size_t DecodeCost(int level);

private:
    unsigned jobs_;
    WorkerPool *pool_ = nullptr;
    BzMemoryCache *memory_ = nullptr;
    bool sizeExpected_ = false;
    uint64_t expectedSize_ = 0;
    std::vector<uint64_t> falseBoundaries_;
};

} // namespace vxcodec
