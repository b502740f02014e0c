// Stored entries copied with read and write: each piece read from the archive into a buffer,
// checksummed there and written at its place in the output; a large entry's pieces on the
// pool's workers, their checksums combined in order.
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

VXCopyResult WriteFailure() { return VXErrnoMeansDiskFull() ? VX_COPY_DISK_FULL : VX_COPY_WRITE_ERROR; }

// All of count bytes at offset, or false with errno.
bool PwriteAll(int fd, const unsigned char *data, size_t count, off_t offset) {
    while (count > 0) {
        ssize_t n = pwrite(fd, data, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= size_t(n);
        offset += off_t(n);
    }
    return true;
}

// Bytes of the archive from one offset, checksummed from the checksum's start and, unless to
// is -1, written to to from another offset. Where it stops short: done bytes went through
// (read, checksummed and written), the rest did not.
struct StoredPiece : vxcodec::WorkerPool::Task {
    enum Stop { WHOLE, ENDED, READ_FAILED, WRITE_FAILED };
    int from = -1, to = -1;
    off_t at = 0, into = 0;
    size_t count = 0;
    Progress *progress = nullptr; // advanced as the bytes go through; null: by the taker
    size_t done = 0;
    uint32_t crc = VX_CHECKSUM_START;
    Stop stop = WHOLE;
    int error = 0; // of a failed write

    void run() override {
        size_t size = std::max<size_t>(std::min(count, CHUNK), 1);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]); // not cleared: every byte used is read first
        crc = VX_CHECKSUM_START;
        stop = WHOLE;
        for (done = 0; done < count;) {
            size_t part = std::min(count - done, size);
            ssize_t n = PreadAll(from, buffer.get(), part, at + off_t(done));
            if (n < 0) {
                stop = READ_FAILED;
                return;
            }
            if (n > 0 && to >= 0 && !PwriteAll(to, buffer.get(), size_t(n), into + off_t(done))) {
                error = errno;
                stop = WRITE_FAILED;
                return;
            }
            crc = VXChecksumUpdate(crc, buffer.get(), size_t(n));
            done += size_t(n);
            if (progress) progress->add(uint64_t(n));
            if (size_t(n) < part) {
                stop = ENDED;
                return;
            }
        }
    }
};

// What the pieces taken so far went through, added to the measure.
void TakeInto(Measure *measure, const StoredPiece &piece, bool counted) {
    measure->crc = VXChecksumCombine(measure->crc, piece.crc, piece.done);
    measure->size += piece.done;
    if (!counted) measure->progress->add(piece.done);
    measure->counted = measure->size;
}

// The stored data of [at, at + wanted) through pieces: on this thread in one piece, or with a
// pool in PIECE-sized pieces on its workers, taken in order. How the first piece that stopped
// short stopped (WHOLE when none did), with *error for a failed write; measure has what went
// through before that stop, and no piece after it is still running.
StoredPiece::Stop CopyPieces(int from, off_t at, uint64_t wanted, int to, off_t into, Measure *measure,
                             vxcodec::WorkerPool *pool, int *error) {
    if (!pool || pool->threads() == 0) {
        StoredPiece whole;
        whole.from = from;
        whole.to = to;
        whole.at = at;
        whole.into = into;
        whole.count = size_t(wanted);
        whole.progress = measure->progress;
        whole.run();
        TakeInto(measure, whole, true);
        *error = whole.error;
        return whole.stop;
    }
    const size_t RING = 16; // pieces submitted at once: 32 MiB of the page cache ahead
    StoredPiece ring[RING];
    size_t head = 0, count = 0;
    uint64_t next = 0; // bytes handed out
    StoredPiece::Stop stop = StoredPiece::WHOLE;
    while (stop == StoredPiece::WHOLE && (next < wanted || count > 0)) {
        if (next < wanted && count < RING) {
            StoredPiece &piece = ring[(head + count++) % RING];
            piece.from = from;
            piece.to = to;
            piece.at = at + off_t(next);
            piece.into = into + off_t(next);
            piece.count = size_t(std::min<uint64_t>(PIECE, wanted - next));
            next += piece.count;
            pool->submit(&piece, std::min(piece.count, CHUNK));
            continue;
        }
        StoredPiece &piece = ring[head];
        pool->wait(&piece);
        head = (head + 1) % RING;
        count--;
        TakeInto(measure, piece, false);
        stop = piece.stop;
        *error = piece.error;
    }
    // What follows the first piece short is not the entry's.
    for (; count > 0; count--, head = (head + 1) % RING) pool->withdraw(&ring[head]);
    return stop;
}

} // namespace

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
    uint64_t held = fstat(from, &archive) == 0 && uint64_t(archive.st_size) > offset ? uint64_t(archive.st_size) - offset : 0;
    uint64_t reserved = std::min(wanted, held);
    if (reserved > CHUNK && ReservationWanted() && fallocate(to, 0, start, off_t(reserved)) != 0) {
        // A file system that cannot reserve goes on without; one without room fails as a write would.
        if (VXErrnoMeansDiskFull()) return VX_COPY_DISK_FULL;
    }
    int error = 0;
    StoredPiece::Stop stop = CopyPieces(from, off_t(offset), wanted, to, start, measure, pool, &error);
    if (stop == StoredPiece::WRITE_FAILED) {
        errno = error;
        return WriteFailure();
    }
    // The file ends where the copy stopped: not at the size reserved, nor where pieces behind a
    // stop were written.
    off_t end = start + off_t(measure->size);
    if (stop != StoredPiece::WHOLE && ftruncate(to, end) != 0) return WriteFailure();
    if (lseek(to, end, SEEK_SET) != end) return VX_COPY_WRITE_ERROR;
    if (stop == StoredPiece::READ_FAILED) return VX_COPY_READ_ERROR;
    if (stop == StoredPiece::ENDED) return VX_COPY_DATA_SHORT; // the archive ends inside the entry
    if (header.compSize > header.size) return VX_COPY_LONGER;
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

// As the library's copy of stored data reads them: no further than the declared size, then
// longer when the archive holds more of the entry, else short where the archive ends.
VXCopyResult CheckStoredEntry(int fd, uint64_t offset, const VXFileHeader &header, Measure *measure,
                              vxcodec::WorkerPool *pool) {
    uint64_t wanted = std::min<uint64_t>(header.compSize, header.size);
    int error = 0;
    StoredPiece::Stop stop = CopyPieces(fd, off_t(offset), wanted, -1, 0, measure, pool, &error);
    if (stop == StoredPiece::READ_FAILED) return VX_COPY_READ_ERROR;
    if (stop == StoredPiece::ENDED) return VX_COPY_DATA_SHORT;
    if (header.compSize > header.size) {
        unsigned char probe;
        ssize_t n = PreadAll(fd, &probe, 1, off_t(offset + header.size));
        if (n < 0) return VX_COPY_READ_ERROR;
        return n == 1 ? VX_COPY_LONGER : VX_COPY_DATA_SHORT;
    }
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

} // namespace vxa
