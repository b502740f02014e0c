// The encoder of vxa create: workers read files whole and compress them, a bounded window of
// files ahead of the writer, which takes the entries in archive order.
#include "encoder.h"

#include "codec/bzip2_blocks.h"
#include "decoding.h"
#include "host_files.h"

#include <stdlib.h>

namespace vxa {

// Compresses small files on worker threads while the main thread consumes the results by index.
// Workers pop files from waiting_, fill the matching slot outside the lock and mark it ready; take
// waits for that mark, and release frees the slot and admits more files. One mutex guards the
// queue, the window counters and the ready flags, and changed_ signals every change to them. Slots
// must be released in index order, since written_ marks where the window starts.
bool Streamed(const InputFile &file, const Compression &compression) {
    return file.size > 2 * uint64_t(vxcodec::Bzip2BlockEncoder::PieceSize(compression.level));
}

Encoder::Encoder(const std::vector<const InputFile *> &files, const Compression &compression, Progress &progress)
    : files_(files), compression_(compression), progress_(progress), slots_(files.size()) {
    unsigned jobs = JobCount(compression.jobs);
    // Needs no lock, as no worker has started yet.
    extendWindow();
    for (unsigned j = 0; j < jobs && j < files.size(); j++) threads_.emplace_back([this] { work(); });
}

Encoder::~Encoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that a worker between testing its condition and going to sleep
        // cannot miss it.
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) t.join();
    // Frees what was never released, as after an early failure; the threads are joined by now, so
    // no slot is still being filled.
    for (Slot &s : slots_) free(s.owned);
}

Slot &Encoder::take(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return slots_[i].ready; });
    return slots_[i];
}

void Encoder::release(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    free(slots_[i].owned);
    slots_[i].owned = nullptr;
    std::string().swap(slots_[i].data);
    written_ = i + 1;
    // Streamed files were admitted with size 0, so subtracting their size would wrap the counter.
    if (!slots_[i].streamed) windowBytes_ -= files_[i]->size;
    extendWindow();
    changed_.notify_all();
}

void Encoder::work() {
    for (;;) {
        size_t i;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !waiting_.empty() || horizon_ == files_.size(); });
            // An empty queue here means the window has reached the last file, so no more work can
            // come.
            if (stop_ || waiting_.empty()) return; // every file is handed out
            i = waiting_.top().index;
            waiting_.pop();
        }
        encode(*files_[i], slots_[i]); // slot i is this worker's until it is ready
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[i].ready = true;
        changed_.notify_all();
    }
}

void Encoder::extendWindow() {
    while (horizon_ < files_.size()) {
        bool streamed = Streamed(*files_[horizon_], compression_);
        uint64_t size = streamed ? 0 : files_[horizon_]->size;
        // An empty window takes the next file whatever its size, or the writer would wait forever
        // for one above the limit. Otherwise, 200 MB waiting keeps a 100 MB file out until a
        // release makes room.
        if (horizon_ != written_ && windowBytes_ + size > AHEAD_BYTES) break;
        if (streamed) {
            slots_[horizon_].streamed = slots_[horizon_].ready = true;
        } else {
            windowBytes_ += size;
            waiting_.push({size, horizon_});
        }
        horizon_++;
    }
}

void Encoder::encode(const InputFile &file, Slot &s) {
    // The error stays in the slot, which work still marks ready, so take returns and the writer
    // can complain.
    if (!ReadWholeFile(file.hostPath, &s.data, &s.error)) return;
    s.entry.name = file.name.c_str();
    s.entry.time = file.time;
    VXProgress progress = progress_.hook();
    uint32_t r = VXPrepareEntry(s.data.data(), s.data.size(), !compression_.store, compression_.level, &s.entry,
                                &s.owned, &progress);
    // A file that bzip2 does not make smaller (empty, or compressed already) is stored.
    if (r == 0 && s.entry.method == VX_METHOD_BZIP2 && s.entry.compSize >= s.entry.size) {
        free(s.owned);
        s.owned = nullptr;
        // Runs without the progress hook, which the first attempt has already been given for the
        // same bytes.
        r = VXPrepareEntry(s.data.data(), s.data.size(), false, compression_.level, &s.entry, &s.owned);
    }
    if (r) s.error = VXWriteResultText(r);
    // Stored entries use the slot's own data instead of a copy, so data must stay unchanged until
    // release.
    if (s.entry.method == VX_METHOD_STORED) s.entry.data = s.data.data();
}

} // namespace vxa
