// Stored data copied with read and write: each piece read into a buffer, checksummed there and
// written at its place in the output; a large entry's or file's pieces on the pool's workers,
// their checksums combined in order.
#include "decoding.h"

#include "archive/checksum.h"
#include "host_files.h"
#include "progress_line.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxa {

namespace {

// One task's share of a large entry: small enough that the last pieces keep every worker busy.
const size_t PIECE = 2 << 20;
// One read and write: small enough to come from the thread's arena (not from the system with a
// page fault for every page each time) and to stay in the cache from the read to the write.
const size_t CHUNK = 256 << 10;

// VXA_NO_FALLOCATE=1 is a test switch for a file system that cannot reserve a file's size.
bool ReservationWanted() {
    const char *off = getenv("VXA_NO_FALLOCATE");
    return !(off && strcmp(off, "1") == 0);
}

// Bytes of from at one offset, checksummed from the checksum's start and, unless to is -1,
// written to to at another offset. Where it stops short: done bytes went through (read,
// checksummed and written), the rest did not.
struct StoredPiece : vxcodec::WorkerPool::Task {
    int from = -1, to = -1;
    off_t at = 0, into = 0;
    size_t count = 0;
    Measure *measure = nullptr; // takes the bytes as they go through; null: the taker takes crc and done
    bool writeOut = false;      // the bytes written go on to the disk from PIECE to PIECE
    size_t done = 0;
    uint32_t crc = VX_CHECKSUM_START;
    CopyStop stop = CopyStop::WHOLE;
    int error = 0; // of a failed read or write

    void run() override {
        size_t size = std::max<size_t>(std::min(count, CHUNK), 1);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]); // not cleared: every byte used is read first
        crc = VX_CHECKSUM_START;
        stop = CopyStop::WHOLE;
        size_t writtenOut = 0;
        for (done = 0; done < count;) {
            if (writeOut && done - writtenOut >= PIECE) startWriteOut(&writtenOut);
            size_t part = std::min(count - done, size);
            ssize_t n = PreadAll(from, buffer.get(), part, at + off_t(done));
            if (n < 0) {
                error = errno;
                stop = CopyStop::READ_FAILED;
                return;
            }
            if (n > 0 && to >= 0 && !PwriteAll(to, buffer.get(), size_t(n), into + off_t(done))) {
                error = errno;
                stop = CopyStop::WRITE_FAILED;
                return;
            }
            if (measure) MeasureWrite(measure, buffer.get(), (unsigned long)n);
            else crc = VXChecksumUpdate(crc, buffer.get(), size_t(n));
            done += size_t(n);
            if (size_t(n) < part) {
                stop = CopyStop::ENDED;
                break;
            }
        }
        if (writeOut) startWriteOut(&writtenOut);
    }

    // The bytes written since *since started on their way to the disk, without waiting for
    // them: a sync at the end then finds most of them there.
    void startWriteOut(size_t *since) {
        if (done > *since) sync_file_range(to, into + off_t(*since), off_t(done - *since), SYNC_FILE_RANGE_WRITE);
        *since = done;
    }
};

// A piece that went through on another thread, added to the measure: the progress gets what
// goes beyond what it counted.
void TakeInto(Measure *measure, const StoredPiece &piece) {
    measure->crc = VXChecksumCombine(measure->crc, piece.crc, piece.done);
    measure->size += piece.done;
    if (measure->size > measure->counted) {
        measure->progress->add(measure->size - measure->counted);
        measure->counted = measure->size;
    }
}

} // namespace

CopyStop CopyMeasured(int from, off_t at, uint64_t count, int to, off_t into, bool writeOut, Measure *measure,
                      vxcodec::WorkerPool *pool, int *error) {
    if (!pool || pool->threads() == 0) {
        StoredPiece whole;
        whole.from = from;
        whole.to = to;
        whole.at = at;
        whole.into = into;
        whole.count = size_t(count);
        whole.measure = measure;
        whole.writeOut = writeOut;
        whole.run();
        *error = whole.error;
        return whole.stop;
    }
    const size_t RING = 16; // pieces submitted at once: 32 MiB of the page cache ahead
    StoredPiece ring[RING];
    size_t head = 0, held = 0;
    uint64_t next = 0; // bytes handed out
    CopyStop stop = CopyStop::WHOLE;
    while (stop == CopyStop::WHOLE && (next < count || held > 0)) {
        if (next < count && held < RING) {
            StoredPiece &piece = ring[(head + held++) % RING];
            piece.from = from;
            piece.to = to;
            piece.at = at + off_t(next);
            piece.into = into + off_t(next);
            piece.count = size_t(std::min<uint64_t>(PIECE, count - next));
            piece.writeOut = writeOut;
            next += piece.count;
            pool->submit(&piece, std::min(piece.count, CHUNK));
            continue;
        }
        // Only waits (running the piece here if no worker has taken it): work of others run
        // here meanwhile would hold up the pieces behind.
        StoredPiece &piece = ring[head];
        pool->wait(&piece, false);
        head = (head + 1) % RING;
        held--;
        TakeInto(measure, piece);
        stop = piece.stop;
        *error = piece.error;
    }
    // What follows the first piece short is not the data's.
    for (; held > 0; held--, head = (head + 1) % RING) pool->withdraw(&ring[head]);
    return stop;
}

bool ReserveOutput(int fd, off_t at, uint64_t size) {
    // A small file is written in one piece; a file system that cannot reserve goes on without.
    if (size <= CHUNK || !ReservationWanted() || fallocate(fd, 0, at, off_t(size)) == 0) return true;
    return !VXErrnoMeansDiskFull();
}

size_t StoredCopyCost(const VXFileHeader &header) { return size_t(std::min<uint32_t>(header.size, CHUNK)); }

// The checksum is that of the bytes written, taken from the buffer they are written from: a
// write that does not take them all fails the copy. The output's size is reserved first where
// the file system can (no more than the archive holds of the entry), so that the pieces are
// written into place, and a full disk shows before anything is copied.
VXCopyResult CopyStoredEntry(int from, uint64_t offset, const VXFileHeader &header, int to, Measure *measure,
                             vxcodec::WorkerPool *pool) {
    uint64_t wanted = std::min<uint64_t>(header.compSize, header.size);
    off_t start = lseek(to, 0, SEEK_CUR);
    if (start < 0) return VX_COPY_WRITE_ERROR;
    struct stat archive;
    uint64_t held = 0; // of the entry's data, in the archive: no more is reserved
    if (fstat(from, &archive) == 0 && uint64_t(archive.st_size) > offset) held = uint64_t(archive.st_size) - offset;
    if (!ReserveOutput(to, start, std::min(wanted, held))) return VX_COPY_DISK_FULL;
    int error = 0;
    uint64_t before = measure->size;
    CopyStop stop = CopyMeasured(from, off_t(offset), wanted, to, start, false, measure, pool, &error);
    if (stop == CopyStop::WRITE_FAILED) {
        errno = error;
        return VXCopyWriteFailure();
    }
    // The file ends where the copy stopped: not at the size reserved, nor where pieces behind a
    // stop were written.
    off_t end = start + off_t(measure->size - before);
    if (stop != CopyStop::WHOLE && ftruncate(to, end) != 0) return VXCopyWriteFailure();
    if (lseek(to, end, SEEK_SET) != end) return VX_COPY_WRITE_ERROR;
    if (stop == CopyStop::READ_FAILED) return VX_COPY_READ_ERROR;
    if (stop == CopyStop::ENDED) return VX_COPY_DATA_SHORT; // the archive ends inside the entry
    if (header.compSize > header.size) return VX_COPY_LONGER;
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

// As the library's copy of stored data reads them: no further than the declared size, then
// longer when the archive holds more of the entry, else short where the archive ends.
VXCopyResult CheckStoredEntry(int fd, uint64_t offset, const VXFileHeader &header, Measure *measure,
                              vxcodec::WorkerPool *pool) {
    uint64_t wanted = std::min<uint64_t>(header.compSize, header.size);
    int error = 0;
    CopyStop stop = CopyMeasured(fd, off_t(offset), wanted, -1, 0, false, measure, pool, &error);
    if (stop == CopyStop::READ_FAILED) return VX_COPY_READ_ERROR;
    if (stop == CopyStop::ENDED) return VX_COPY_DATA_SHORT;
    if (header.compSize > header.size) {
        unsigned char probe;
        ssize_t n = PreadAll(fd, &probe, 1, off_t(offset + header.size));
        if (n < 0) return VX_COPY_READ_ERROR;
        return n == 1 ? VX_COPY_LONGER : VX_COPY_DATA_SHORT;
    }
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

} // namespace vxa
