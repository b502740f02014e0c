// The encoder of vxa create: files read whole and compressed on several threads, a window of
// them at a time, handed out in archive order; large files are streamed instead (StreamEntry).
#pragma once

#include "archive/writer.h"
#include "inputs.h"
#include "progress_line.h"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace vxa {

// The choices of create that the entries depend on.
struct Compression {
    bool store = false; // store every file as it is
    int level = 9;      // bzip2 block size level
    unsigned jobs = 0;  // threads; 0: the machine's cores
};

// Whether a file is streamed into its entry (StreamEntry) rather than read whole by a worker:
// a file of more than two of the codec's pieces, which its threads then share. By size alone,
// so that the archive is the same for every -j.
bool Streamed(const InputFile &file, const Compression &compression);

// One file's entry, made by a worker and written by the main thread in order; a streamed
// file's slot is ready at once and holds nothing.
struct Slot {
    bool streamed = false;
    bool ready = false;
    std::string data;
    char *owned = nullptr;
    VXWriterEntry entry;
    std::string error;
};

// Compresses files on several threads; take(i) hands out slot i once it is done.
class Encoder {
public:
    Encoder(const std::vector<const InputFile *> &files, const Compression &compression, Progress &progress);
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    Slot &take(size_t i);
    // Slot i is written: its memory goes, and the window moves on.
    void release(size_t i);

private:
    // Workers take the largest waiting file of a window that starts at the next file to write
    // and holds at most AHEAD_BYTES of input (always at least that file). Large files start
    // early instead of running alone at the end, no thread waits on one large file, and memory
    // stays bounded. The archive does not depend on the order of compression.
    struct Waiting {
        uint64_t size;
        size_t index;
        bool operator<(const Waiting &other) const {
            return size != other.size ? size < other.size : index > other.index;
        }
    };
    void work();
    void extendWindow();
    void encode(const InputFile &file, Slot &s);

    const std::vector<const InputFile *> &files_;
    const Compression &compression_;
    Progress &progress_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    static const uint64_t AHEAD_BYTES = 256u << 20;
    std::priority_queue<Waiting> waiting_; // files of the window not yet taken
    size_t horizon_ = 0, written_ = 0;     // the window is [written_, horizon_)
    uint64_t windowBytes_ = 0;             // input bytes of the window
    bool stop_ = false;
};

// A large file streamed into its entry a megabyte at a time, compressed by the block-parallel
// codec on the -j threads, so that memory does not grow with the file. When bzip2 does not
// make the file smaller, its data are read again and stored over the compressed ones. A
// complaint about the file goes to *error; the result is the writer's.
uint32_t StreamEntry(VXArchiveWriter &writer, const InputFile &file, const Compression &compression,
                     Progress &progress, std::string *error);

} // namespace vxa
