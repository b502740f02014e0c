// Stored entries copied by the kernel (copy_file_range), with read and write where it refuses.
#include "decoding.h"

#include "archive/checksum.h"
#include "host_files.h"
#include "progress_line.h"

#include <algorithm>
#include <errno.h>
#include <memory>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

namespace vxa {

namespace {

const size_t PIECE = 4 << 20; // one copy_file_range call, then its read-back
const size_t BUFFER = 1 << 20;
// One read of a copy back: small enough to come from the thread's arena, not from the system
// with a page fault for every page each time.
const size_t READ_BACK = 256 << 10;

// A buffer every byte of which is read into before it is used: not cleared first.
class Bytes {
public:
    void resize(size_t size) {
        bytes_.reset(new unsigned char[size]);
        size_ = size;
    }
    unsigned char *data() { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_ = 0;
};

// Errors that say the kernel will not copy between these files; read and write will.
bool Refused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// VXA_NO_COPY_FILE_RANGE=1 is a test switch for the read and write path.
bool KernelCopyWanted() {
    const char *off = getenv("VXA_NO_COPY_FILE_RANGE");
    return !(off && strcmp(off, "1") == 0);
}

VXCopyResult WriteFailure() { return VXErrnoMeansDiskFull() ? VX_COPY_DISK_FULL : VX_COPY_WRITE_ERROR; }

// One piece of a file read and checksummed on its own, from the checksum's start: got bytes,
// fewer where the file ends or (failed) a read fails.
struct CheckedPiece : vxcodec::WorkerPool::Task {
    int fd = -1;
    off_t at = 0;
    size_t count = 0, got = 0;
    uint32_t crc = VX_CHECKSUM_START;
    bool failed = false;
    void run() override {
        Bytes buffer;
        buffer.resize(std::max<size_t>(std::min(count, READ_BACK), 1));
        crc = VX_CHECKSUM_START;
        for (got = 0; got < count;) {
            size_t part = std::min(count - got, buffer.size());
            ssize_t n = PreadAll(fd, buffer.data(), part, at + off_t(got));
            if (n < 0) failed = true;
            if (n <= 0) return;
            crc = VXChecksumUpdate(crc, buffer.data(), size_t(n));
            got += size_t(n);
            if (size_t(n) < part) return;
        }
    }
};

// Pieces of a file read and checksummed on the pool, taken into the measure in order.
class ReadBack {
public:
    enum Outcome { WHOLE, ENDED, FAILED }; // of the pieces taken in so far

    // countsPartial: the bytes of a piece that did not read whole count too (a check of stored
    // data counts every byte it read, a read-back of a copy only whole pieces).
    ReadBack(vxcodec::WorkerPool &pool, int fd, Measure *measure, bool countsPartial)
        : pool_(pool), fd_(fd), measure_(measure), countsPartial_(countsPartial) {}
    ~ReadBack() {
        for (size_t i = 0; i < count_; i++) pool_.withdraw(&ring_[(head_ + i) % RING]);
    }
    // Not WHOLE when a piece taken in to make room did not read whole.
    Outcome add(off_t at, size_t count) {
        if (count_ == RING && takeOldest() != WHOLE) return outcome_;
        CheckedPiece &piece = ring_[(head_ + count_++) % RING];
        piece.fd = fd_;
        piece.at = at;
        piece.count = count;
        piece.got = 0;
        piece.failed = false;
        pool_.submit(&piece, std::min(count, READ_BACK));
        return WHOLE;
    }
    Outcome finish() {
        while (count_ > 0 && takeOldest() == WHOLE) {
        }
        return outcome_;
    }
    // The first piece that did not read whole, of all that were added, ends the measure.
    Outcome outcome() const { return outcome_; }

private:
    static const size_t RING = 8; // pieces read at once: 32 MiB of the page cache ahead
    Outcome takeOldest() {
        CheckedPiece &piece = ring_[head_];
        pool_.wait(&piece);
        head_ = (head_ + 1) % RING;
        count_--;
        Outcome outcome = piece.failed ? FAILED : piece.got < piece.count ? ENDED : WHOLE;
        if (outcome == WHOLE || countsPartial_) {
            measure_->crc = VXChecksumCombine(measure_->crc, piece.crc, piece.got);
            measure_->size += piece.got;
            measure_->progress->add(piece.got);
            measure_->counted = measure_->size;
        }
        if (outcome != WHOLE) {
            outcome_ = outcome;
            while (count_ > 0) { // what follows the first piece short is not the entry's
                pool_.withdraw(&ring_[head_]);
                head_ = (head_ + 1) % RING;
                count_--;
            }
        }
        return outcome;
    }

    Outcome outcome_ = WHOLE;

    vxcodec::WorkerPool &pool_;
    int fd_;
    Measure *measure_;
    bool countsPartial_;
    CheckedPiece ring_[RING];
    size_t head_ = 0, count_ = 0;
};

} // namespace

// The checksum is taken from the output file read back after each piece: what the file holds,
// not what was meant to go there, at the cost of reading it once from the page cache; with a
// pool, on its workers while the kernel copies the next pieces.
VXCopyResult CopyStoredEntry(int from, uint64_t offset, const VXFileHeader &header, int to, VXSink write,
                             Measure *measure, vxcodec::WorkerPool *pool) {
    uint64_t wanted = std::min<uint64_t>(header.compSize, header.size), done = 0;
    off_t start = lseek(to, 0, SEEK_CUR);
    bool kernel = KernelCopyWanted() && start >= 0;
    auto bufferSize = [&] { return size_t(std::min<uint64_t>(std::max<uint64_t>(wanted, 1), kernel ? READ_BACK : BUFFER)); };
    Bytes buffer; // for the read-back here, or for read and write
    std::unique_ptr<ReadBack> readBack;
    if (pool && pool->threads() > 0 && kernel) readBack.reset(new ReadBack(*pool, to, measure, false));
    else buffer.resize(bufferSize());
    while (done < wanted) {
        size_t piece = size_t(std::min<uint64_t>(wanted - done, kernel ? PIECE : buffer.size()));
        if (kernel) {
            loff_t in = loff_t(offset + done);
            ssize_t n = copy_file_range(from, &in, to, nullptr, piece, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && Refused(errno)) {
                // What was copied is measured first, in order.
                if (readBack && readBack->finish() != ReadBack::WHOLE) return VX_COPY_WRITE_ERROR;
                readBack.reset();
                kernel = false;
                buffer.resize(bufferSize());
                continue;
            }
            if (n < 0) return WriteFailure();
            if (n == 0) // the archive ends inside the entry
                return readBack && readBack->finish() != ReadBack::WHOLE ? VX_COPY_WRITE_ERROR : VX_COPY_DATA_SHORT;
            if (readBack) {
                if (readBack->add(start + off_t(done), size_t(n)) != ReadBack::WHOLE) return VX_COPY_WRITE_ERROR;
                done += uint64_t(n);
                continue;
            }
            for (size_t back = 0; back < size_t(n);) {
                size_t count = std::min(size_t(n) - back, buffer.size());
                ssize_t got = PreadAll(to, buffer.data(), count, start + off_t(done + back));
                if (got != ssize_t(count)) return VX_COPY_WRITE_ERROR; // the file does not hold what was copied
                MeasureWrite(measure, buffer.data(), (unsigned long)count);
                back += count;
            }
            done += uint64_t(n);
        } else {
            ssize_t got = PreadAll(from, buffer.data(), piece, off_t(offset + done));
            if (got < 0) return VX_COPY_READ_ERROR;
            errno = 0;
            if (got > 0 && write.write(write.context, buffer.data(), (unsigned long)got) != long(got))
                return WriteFailure();
            if (size_t(got) < piece) return VX_COPY_DATA_SHORT;
            done += uint64_t(got);
        }
    }
    // The file does not hold what was copied.
    if (readBack && readBack->finish() != ReadBack::WHOLE) return VX_COPY_WRITE_ERROR;
    if (header.compSize > header.size) return VX_COPY_LONGER;
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

// As the library's copy of stored data reads them: no further than the declared size, then
// longer when the archive holds more of the entry, else short where the archive ends.
VXCopyResult CheckStoredEntry(int fd, uint64_t offset, const VXFileHeader &header, Measure *measure,
                              vxcodec::WorkerPool *pool) {
    uint64_t wanted = std::min<uint64_t>(header.compSize, header.size), got = 0;
    bool failed = false;
    if (pool && pool->threads() > 0) {
        ReadBack reads(*pool, fd, measure, true);
        for (uint64_t done = 0; done < wanted && reads.outcome() == ReadBack::WHOLE; done += PIECE)
            reads.add(off_t(offset + done), size_t(std::min<uint64_t>(PIECE, wanted - done)));
        failed = reads.finish() == ReadBack::FAILED;
        got = measure->size;
    } else {
        Bytes buffer;
        buffer.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(wanted, 1), BUFFER)));
        while (got < wanted) {
            size_t want = size_t(std::min<uint64_t>(buffer.size(), wanted - got));
            ssize_t n = PreadAll(fd, buffer.data(), want, off_t(offset + got));
            if (n < 0) failed = true;
            if (n <= 0) break;
            MeasureWrite(measure, buffer.data(), (unsigned long)n);
            got += uint64_t(n);
            if (size_t(n) < want) break;
        }
    }
    if (failed) return VX_COPY_READ_ERROR;
    if (got < wanted) return VX_COPY_DATA_SHORT;
    if (header.compSize > header.size) {
        unsigned char probe;
        ssize_t n = PreadAll(fd, &probe, 1, off_t(offset + header.size));
        if (n < 0) return VX_COPY_READ_ERROR;
        return n == 1 ? VX_COPY_LONGER : VX_COPY_DATA_SHORT;
    }
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

} // namespace vxa
