// One bzip2 entry decoded on several threads by the block-parallel codec, read from the host
// file with pread, and the lock of the library's handle that the decoding shares.
#include "decoding.h"

#include "archive/entry_copy.h"
#include "archive/methods.h"
#include "archive/vxarchive.h"
#include "codec/bzip2_blocks.h"
#include "host_files.h"

#include <algorithm>
#include <errno.h>
#include <thread>

namespace vxa {

namespace {

// A stored entry larger than this is checked piece by piece on the pool's threads; a smaller
// one goes whole to one of them.
const uint32_t LARGE_ENTRY = 4 << 20;
// A bzip2 entry that decodes to more than this holds more than one block of vxa create's (a
// piece at level 9), and its blocks go to the pool's threads: decoded whole on one thread, a
// few of them at 1.4 to 4 MB would each hold back the end of the run by tens of milliseconds.
const uint32_t SEVERAL_BLOCKS = uint32_t(vxcodec::Bzip2BlockEncoder::PieceSize(9));

VXCopyResult CopyResultOf(vxcodec::Bzip2Status status, int sinkError) {
    using vxcodec::Bzip2Status;
    switch (status) {
    case Bzip2Status::Ok: return VX_COPY_OK;
    case Bzip2Status::NoMemory: return VX_COPY_NO_MEMORY;
    case Bzip2Status::Corrupt: return VX_COPY_BZIP2_DATA;
    case Bzip2Status::Truncated: return VX_COPY_DATA_SHORT;
    case Bzip2Status::TrailingData: return VX_COPY_DATA_LONG;
    case Bzip2Status::OutputTooLong: return VX_COPY_LONGER;
    case Bzip2Status::OutputTooShort: return VX_COPY_SHORTER;
    case Bzip2Status::SourceFailed: return VX_COPY_READ_ERROR;
    case Bzip2Status::SinkFailed:
        errno = sinkError;
        return VXCopyWriteFailure();
    case Bzip2Status::BadArgument:
    case Bzip2Status::Internal: break;
    }
    return VX_COPY_BZIP2_INIT;
}

// What the data themselves are wrong in, rather than memory, reading or writing.
bool DataDamaged(vxcodec::Bzip2Status status) {
    using vxcodec::Bzip2Status;
    return status == Bzip2Status::Corrupt || status == Bzip2Status::Truncated ||
           status == Bzip2Status::TrailingData || status == Bzip2Status::OutputTooLong ||
           status == Bzip2Status::OutputTooShort;
}

} // namespace

bool HasTrait(const VXFileHeader &header, unsigned trait) {
    const VXMethod *method = VXFindMethod(header.method);
    return method && (method->traits & trait) != 0;
}

std::mutex &LibraryHandleLock() {
    static std::mutex lock;
    return lock;
}

unsigned JobCount(unsigned jobs) { return jobs ? jobs : std::max(1u, std::thread::hardware_concurrency()); }

bool DecodesByBlocks(const VXFileHeader &header) {
    return HasTrait(header, VX_METHOD_BZIP2_BLOCKS) &&
           (header.size > SEVERAL_BLOCKS || header.compSize > SEVERAL_BLOCKS);
}

vxcodec::BzMemoryCache *SmallWorkMemory(vxcodec::WorkerPool &pool) {
    return &pool.memory();
}

bool UsesThePool(const VXFileHeader &header) {
    return DecodesByBlocks(header) || (HasTrait(header, VX_METHOD_AS_IS) && header.size > LARGE_ENTRY);
}

size_t DecodeEntryCost(const VXFileHeader &header) {
    // A stored copy's buffer, a copy's buffer for a method decoded whole by its own decoder;
    // libbz2's array of four bytes per output byte up to a block, and its buffers.
    if (HasTrait(header, VX_METHOD_AS_IS)) return StoredCopyCost(header);
    if (!HasTrait(header, VX_METHOD_BZIP2_BLOCKS)) return size_t(std::min<uint32_t>(header.size, 1u << 20));
    uint64_t block = std::min<uint64_t>(std::max(header.size, header.compSize), 900000);
    return size_t(4 * block + (256u << 10));
}

uint64_t EntryWeight(const VXFileHeader &header) {
    const uint64_t BLOCK_WINDOW = 16u << 20; // a decoder's stretches, input and output held
    // A smaller entry's decoder holds no more than its data and what they decode to.
    if (DecodesByBlocks(header)) return std::min<uint64_t>(BLOCK_WINDOW, uint64_t(header.size) + header.compSize);
    return UsesThePool(header) ? BLOCK_WINDOW / 2 : header.compSize;
}

// Damaged data are decoded again by the library's own single-threaded copy, so that the reason
// printed and the bytes left behind are those of -j 1: the codec checks a block before passing
// it on and so may call corrupt what the copy calls longer than declared.
VXCopyResult DecodeBzip2Entry(int fd, VXArchive &archive, uint64_t offset, const VXFileHeader &header,
                              vxcodec::WorkerPool &pool, bool alone, VXSink sink,
                              const std::function<bool()> &restart) {
    // No data is an empty entry, as the stub takes it.
    if (header.compSize == 0) return header.size == 0 ? VX_COPY_OK : VX_COPY_SHORTER;
    uint64_t position = offset, end = offset + header.compSize;
    vxcodec::Bzip2Source source = [&](unsigned char *buffer, size_t capacity) -> long long {
        // Fewer than asked where the archive ends inside the entry.
        ssize_t got = PreadAll(fd, buffer, size_t(std::min<uint64_t>(capacity, end - position)), off_t(position));
        if (got > 0) position += uint64_t(got);
        return (long long)got;
    };
    int sinkError = 0;
    vxcodec::Bzip2Sink output = [&](const unsigned char *bytes, size_t count) {
        errno = 0; // a sink that fails without saying why is no full disk
        if (sink.write(sink.context, bytes, (unsigned long)count) == long(count)) return true;
        sinkError = errno;
        return false;
    };
    vxcodec::Bzip2BlockDecoder decoder =
        alone ? vxcodec::Bzip2BlockDecoder(1, SmallWorkMemory(pool)) : vxcodec::Bzip2BlockDecoder(pool);
    decoder.expectSize(header.size);
    vxcodec::Bzip2Status status = decoder.decode(source, output).status;
    if (!DataDamaged(status) || !restart()) return CopyResultOf(status, sinkError);
    std::lock_guard<std::mutex> lock(LibraryHandleLock());
    return archive.decodeEntryAt(long(offset), header, sink);
}

VXCopyResult DecodeWholeEntry(VXArchive &archive, long offset, const VXFileHeader &header, VXSink sink) {
    std::lock_guard<std::mutex> lock(LibraryHandleLock());
    return archive.decodeEntryAt(offset, header, sink);
}

} // namespace vxa
