// The encoder of vxa create: a window of work in archive order on the command's pool, bounded
// in bytes, and the writer's side that takes it in order.
#include "encoder.h"

#include "archive/checksum.h"
#include "codec/bzip2_blocks.h"
#include "decoding.h"
#include "host_files.h"
#include "limits.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vxa {

namespace {

// Input bytes of work held ahead of the writer (files read whole, blocks not yet written),
// beside what the running tasks hold: the same at every -j.
const uint64_t CREATE_AHEAD_BYTES = 10u << 20;
// Tasks in flight ahead of the writer: bounds the work on many tiny files.
const size_t MOST_IN_FLIGHT = 1024;
// The largest file that a method without block encoding makes: it is read and encoded whole.
const uint64_t MOST_ENCODED_WHOLE = 64u << 20;

bool Stores(const Compression &o) { return (o.method->traits & VX_METHOD_AS_IS) != 0; }
bool MakesBlocks(const Compression &o) { return (o.method->traits & VX_METHOD_BZIP2_BLOCKS) != 0; }

size_t PieceSize(const Compression &o) { return vxcodec::Bzip2BlockEncoder::PieceSize(o.level); }

// What compressing a file whole holds while it runs: its data, and what the coder holds.
size_t WholeFileCost(const InputFile &file, const Compression &o) {
    size_t size = size_t(file.size);
    if (Stores(o)) return size;
    if (!MakesBlocks(o)) return 2 * size; // the method's own encoder: the data and their form
    return size + vxcodec::CompressStreamCost(o.level, size);
}

VXWriteResult WriteResultOf(vxcodec::Bzip2Status status, VXWriteResult written) {
    if (status == vxcodec::Bzip2Status::SinkFailed) return written;
    if (status == vxcodec::Bzip2Status::NoMemory) return VX_WRITE_NO_MEMORY;
    if (status != vxcodec::Bzip2Status::Ok) return VX_WRITE_BZIP2;
    return VX_WRITE_OK;
}

} // namespace

bool Streamed(const InputFile &file, const Compression &compression) {
    return (Stores(compression) || MakesBlocks(compression)) && file.size > 2 * uint64_t(PieceSize(compression));
}

// One task: a small file read and made into its entry whole, or one piece of a streamed file
// read and compressed into its block.
struct Encoder::Work : vxcodec::WorkerPool::Task {
    const InputFile *file = nullptr;
    const Compression *compression = nullptr;
    Progress *progress = nullptr;
    vxcodec::WorkerPool *pool = nullptr;
    size_t index = 0;    // of the file
    uint64_t weight = 0; // bytes held until written
    // A piece: its bytes of fd at offset, read (got of them), checksummed and compressed.
    bool piece = false;
    int fd = -1;
    uint64_t offset = 0;
    size_t length = 0, got = 0;
    int readError = 0;
    uint32_t crc = VX_CHECKSUM_START;
    vxcodec::Bzip2Block block;
    vxcodec::Bzip2Status status = vxcodec::Bzip2Status::Ok;
    // A whole file: its data and entry.
    std::string data;
    vxcodec::ByteBuffer compressed;
    std::string encoded; // by a method's own encoder
    VXWriterEntry entry;
    std::string error;

    void run() override {
        if (piece) runPiece();
        else runWhole();
    }

    void runPiece() {
        vxcodec::ByteBuffer input;
        if (!input.reserve(std::max<size_t>(length, 1))) {
            status = vxcodec::Bzip2Status::NoMemory;
            return;
        }
        ssize_t n = PreadAll(fd, input.data(), length, off_t(offset));
        if (n < 0) {
            readError = errno;
            return;
        }
        got = size_t(n);
        input.resize(got);
        crc = VXChecksumUpdate(VX_CHECKSUM_START, input.data(), got);
        status = vxcodec::CompressBlock(compression->level, input.data(), got, block, &pool->memory());
    }

    void runWhole() {
        const InputFile &f = *file;
        if (!Stores(*compression) && !MakesBlocks(*compression) && f.size > MOST_ENCODED_WHOLE) {
            error = std::string("larger than ") + compression->method->name + " can make (at most " +
                    std::to_string(MOST_ENCODED_WHOLE >> 20) + " MiB)";
            return;
        }
        if (!ReadWholeFile(f.hostPath, &data, &error)) return;
        entry.name = f.name.c_str();
        entry.time = f.time;
        entry.size = uint32_t(data.size()); // a small file: far below the format's limit
        entry.crc = VXChecksum(data.data(), data.size());
        entry.method = VX_METHOD_STORED;
        entry.data = data.data();
        entry.compSize = entry.size;
        if (MakesBlocks(*compression)) {
            // Whole, into a stream of its own, by the default coder.
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data.data());
            vxcodec::Bzip2Status status = vxcodec::CompressStream(compression->level, bytes, data.size(), compressed,
                                                                  SmallWorkMemory(*pool));
            if (status != vxcodec::Bzip2Status::Ok)
                error = VXWriteResultText(status == vxcodec::Bzip2Status::NoMemory ? VX_WRITE_NO_MEMORY
                                                                                   : VX_WRITE_BZIP2);
            // A file that bzip2 does not make smaller (empty, or compressed already) is stored.
            if (status == vxcodec::Bzip2Status::Ok && compressed.size() < data.size()) {
                entry.method = compression->method->number;
                entry.data = compressed.data();
                entry.compSize = uint32_t(compressed.size());
                std::string().swap(data); // only the stream is kept until written
            } else {
                compressed.release();
            }
        } else if (!Stores(*compression)) {
            encodeWhole();
        }
        progress->add(entry.size);
    }

    // By the method's own encoder; stored where that does not make the file smaller.
    void encodeWhole() {
        char *out = nullptr;
        uint32_t outSize = 0;
        VXWriteResult result = compression->method->encode(data.data(), data.size(), compression->level, &out,
                                                           &outSize, nullptr);
        if (result == VX_WRITE_OK) encoded.assign(out, outSize);
        free(out);
        if (result != VX_WRITE_OK) error = VXWriteResultText(result);
        if (result == VX_WRITE_OK && encoded.size() < data.size()) {
            entry.method = compression->method->number;
            entry.data = encoded.data();
            entry.compSize = uint32_t(encoded.size());
        }
    }
};

Encoder::Encoder(const std::vector<const InputFile *> &files, const Compression &compression, Progress &progress,
                 vxcodec::WorkerPool &pool)
    : files_(files), compression_(compression), progress_(progress), pool_(pool), streams_(files.size()) {
    fill();
}

Encoder::~Encoder() {
    for (Work *work : inFlight_) {
        pool_.withdraw(work);
        delete work;
    }
    for (Streaming &s : streams_)
        if (s.fd >= 0) close(s.fd);
}

void Encoder::submit(Work *work, size_t cost) {
    work->compression = &compression_;
    work->progress = &progress_;
    work->pool = &pool_;
    inFlight_.push_back(work);
    held_ += work->weight;
    pool_.submit(work, cost);
}

// A random file's first piece does not shrink: the file is stored without compressing the
// rest. By the data alone, so that the archive is the same for every -j.
bool Encoder::decided(Streaming &s) {
    if (s.decided) return true;
    if (!s.first || !pool_.isDone(s.first)) return false;
    s.decided = true;
    s.store = s.first->status == vxcodec::Bzip2Status::Ok && s.first->block.stream.size() >= s.first->got;
    return true;
}

// Submits work in archive order while the window has room; always at least one.
void Encoder::fill() {
    while (nextFile_ < files_.size() && inFlight_.size() < MOST_IN_FLIGHT) {
        const InputFile &f = *files_[nextFile_];
        bool room = inFlight_.empty();
        if (!Streamed(f, compression_)) {
            uint64_t weight = f.size + f.size / 16 + 1024; // the data or the stream made of it, as held until written
            if (!room && held_ + weight > CREATE_AHEAD_BYTES) return;
            Work *work = new Work;
            work->file = &f;
            work->index = nextFile_;
            work->weight = weight;
            submit(work, WholeFileCost(f, compression_));
            nextFile_++;
            continue;
        }
        Streaming &s = streams_[nextFile_];
        size_t pieceSize = PieceSize(compression_);
        uint64_t pieces = (f.size + pieceSize - 1) / pieceSize;
        // Stored files are copied once the writer reaches them. Once the first piece says the file
        // is to be stored, no more of it is compressed. Until then only as many pieces as run
        // beside the first one are compressed ahead, so that no thread waits for that piece, and
        // none is still compressing what is thrown away when the file turns out to be stored.
        bool wanted = MakesBlocks(compression_) && f.size <= MAX_ENTRY_SIZE && s.openError == 0 && nextPiece_ < pieces;
        if (wanted && nextPiece_ > 0 && !decided(s) && nextPiece_ >= std::max(1u, pool_.threads())) return;
        if (wanted && nextPiece_ > 0 && decided(s) && s.store) wanted = false;
        if (wanted && !room && held_ + pieceSize > CREATE_AHEAD_BYTES) return;
        if (wanted && s.fd < 0) {
            s.fd = ::open(f.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (s.fd < 0) s.openError = errno;
            wanted = s.fd >= 0;
        }
        if (!wanted) {
            nextFile_++;
            nextPiece_ = 0;
            continue;
        }
        Work *work = new Work;
        work->file = &f;
        work->index = nextFile_;
        work->weight = pieceSize;
        work->piece = true;
        work->fd = s.fd;
        work->offset = nextPiece_ * uint64_t(pieceSize);
        work->length = size_t(std::min<uint64_t>(pieceSize, f.size - work->offset));
        if (nextPiece_ == 0) s.first = work;
        nextPiece_++;
        submit(work, vxcodec::CompressBlockCost(compression_.level));
    }
}

// The oldest work, done, when it belongs to file; else null (nothing more of it was submitted).
Encoder::Work *Encoder::takeFront(size_t file) {
    fill();
    if (inFlight_.empty() || inFlight_.front()->index != file) return nullptr;
    Work *work = inFlight_.front();
    // The writer only waits: a file compressed here meanwhile would hold up the window.
    pool_.wait(work, false);
    inFlight_.pop_front();
    held_ -= work->weight;
    return work;
}

// The file's work not yet taken, dropped; nothing more of it is submitted.
void Encoder::dropWorkOf(size_t file) {
    while (!inFlight_.empty() && inFlight_.front()->index == file) {
        Work *work = inFlight_.front();
        pool_.withdraw(work);
        inFlight_.pop_front();
        held_ -= work->weight;
        delete work;
    }
    streams_[file].first = nullptr;
    if (nextFile_ == file) {
        nextFile_++;
        nextPiece_ = 0;
    }
}

VXWriteResult Encoder::write(size_t i, VXArchiveWriter &writer, std::string *error) {
    VXWriteResult result = Streamed(*files_[i], compression_) ? writeStreamed(i, writer, error)
                                                               : writeWhole(i, writer, error);
    dropWorkOf(i);
    Streaming &s = streams_[i];
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    fill();
    return result;
}

VXWriteResult Encoder::writeWhole(size_t i, VXArchiveWriter &writer, std::string *error) {
    Work *work = takeFront(i);
    if (!work) return VX_WRITE_NO_MEMORY;
    VXWriteResult result = VX_WRITE_OK;
    if (!work->error.empty()) *error = work->error;
    else result = writer.addEntry(work->entry);
    delete work;
    return result;
}

namespace {

// The file's data stored in the entry from its start, into the archive at the writer's
// position (reserved first): piece by piece on the workers, each read, checksummed and written
// at its place, or on this thread without them; sent on to the disk as they go, so that the
// archive's sync at the end does not wait for them all. The progress has had the first counted
// bytes already.
VXWriteResult StoreFile(VXArchiveWriter &writer, int fd, uint64_t size, uint64_t counted, Progress &progress,
                        vxcodec::WorkerPool &pool, uint64_t *stored, uint32_t *crc, std::string *error) {
    if (uint64_t(writer.position()) + size > MAX_ARCHIVE_SIZE) return VX_WRITE_TOO_LARGE;
    off_t at = off_t(writer.position());
    if (!ReserveOutput(writer.handle(), at, size)) return VXWriteFailure();
    Measure measure = {0, VX_CHECKSUM_START, &progress, counted};
    int failure = 0;
    CopyStop stop = CopyMeasured(fd, 0, size, writer.handle(), at, true, &measure, &pool, &failure);
    *stored = measure.size;
    *crc = measure.crc;
    if (stop == CopyStop::READ_FAILED) {
        *error = strerror(failure);
        return VX_WRITE_OK;
    }
    if (stop == CopyStop::WRITE_FAILED) {
        errno = failure;
        return VXWriteFailure();
    }
    // A file that shrank meanwhile ends where it ends now.
    return writer.takeEntryData((unsigned long)measure.size);
}

} // namespace

// A large file's blocks joined into its entry as they come, or its data stored when bzip2
// does not make it smaller (decided from its first piece, or found at the end).
VXWriteResult Encoder::writeStreamed(size_t i, VXArchiveWriter &writer, std::string *error) {
    const InputFile &f = *files_[i];
    if (f.size > MAX_ENTRY_SIZE) {
        *error = VXWriteResultText(VX_WRITE_TOO_LARGE);
        return VX_WRITE_OK;
    }
    fill(); // the file's first piece submitted (and its file opened) when it was not yet
    Streaming &s = streams_[i];
    int fd = s.fd;
    bool opened = false;
    if (fd < 0 && s.openError == 0) { // stored files are opened here
        fd = ::open(f.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) s.openError = errno;
        opened = fd >= 0;
    }
    if (fd < 0) {
        *error = strerror(s.openError);
        return VX_WRITE_OK;
    }
    VXWriterEntry entry;
    entry.name = f.name.c_str();
    entry.time = f.time;
    bool store = Stores(compression_); // else made of bzip2 blocks, until they turn out no smaller
    entry.method = store ? VX_METHOD_STORED : compression_.method->number;
    VXWriteResult result = writer.beginEntry(entry);
    uint64_t size = 0, counted = 0;
    uint32_t crc = VX_CHECKSUM_START;
    if (result == VX_WRITE_OK && !store) {
        VXWriteResult written = VX_WRITE_OK;
        vxcodec::Bzip2StreamJoiner joiner(compression_.level, [&](const unsigned char *bytes, size_t count) {
            written = writer.writeEntryData(bytes, (unsigned long)count);
            return written == VX_WRITE_OK;
        });
        bool ended = false; // a piece came back short: the file shrank, and ends there
        for (size_t k = 0; result == VX_WRITE_OK; k++) {
            Work *work = takeFront(i);
            if (!work) break;
            if (work->readError) *error = strerror(work->readError);
            else if (ended && work->got > 0) *error = "changed while it was read";
            if (!error->empty()) {
                delete work;
                break;
            }
            crc = k == 0 ? work->crc : VXChecksumCombine(crc, work->crc, work->got);
            size += work->got;
            counted += work->got;
            progress_.add(work->got);
            ended = ended || work->got < work->length;
            // An empty piece (the file shrank to there) has no block.
            vxcodec::Bzip2Status status = work->got > 0 ? work->status : vxcodec::Bzip2Status::Ok;
            if (k == 0) {
                s.decided = true;
                s.store = status == vxcodec::Bzip2Status::Ok && work->block.stream.size() >= work->got;
                s.first = nullptr;
            }
            if (status == vxcodec::Bzip2Status::Ok && !s.store && work->got > 0) status = joiner.add(work->block);
            delete work;
            if (s.store) store = true;
            else if (status != vxcodec::Bzip2Status::Ok) result = WriteResultOf(status, written);
            if (s.store) break;
        }
        if (!error->empty()) {
            if (opened) close(fd);
            return VX_WRITE_OK;
        }
        if (result == VX_WRITE_OK && !store) {
            vxcodec::Bzip2Status status = joiner.finish();
            result = WriteResultOf(status, written);
            if (result == VX_WRITE_OK && joiner.bytesOut() >= size) store = true;
        }
        if (result == VX_WRITE_OK && store) result = writer.restartEntryData();
    }
    if (result == VX_WRITE_OK && store) {
        dropWorkOf(i); // what was compressed ahead of the decision
        result = StoreFile(writer, fd, f.size, counted, progress_, pool_, &size, &crc, error);
    }
    if (opened && fd >= 0) close(fd);
    if (!error->empty()) return VX_WRITE_OK;
    if (result == VX_WRITE_OK) result = writer.endEntry(store ? VX_METHOD_STORED : compression_.method->number, uint32_t(size), crc);
    return result;
}

} // namespace vxa
