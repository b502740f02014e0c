// The encoder of vxa create: every file's entry made on the command's pool, a bounded window of
// work ahead of the writer, which takes the entries in archive order. Small files are read and
// compressed whole by one task each; large files are cut into the codec's pieces, each read
// and compressed by a task of its own, and their blocks joined into one stream as the writer
// reaches them, so that a tree of mixed sizes keeps every thread busy as one file does.
#pragma once

#include "archive/methods.h"
#include "archive/writer.h"
#include "codec/worker_pool.h"
#include "inputs.h"
#include "progress_line.h"

#include <deque>
#include <string>
#include <vector>

namespace vxa {

// The choices of create that the entries depend on.
struct Compression {
    // What every file is made with (archive/methods.h; one that can encode), where it makes the
    // file smaller: else the file is stored. Stored: every file stored as it is.
    const VXMethod *method = VXFindMethod(VX_METHOD_BZIP2);
    int level = 9;      // the method's level (bzip2: block size)
    unsigned jobs = 0;  // threads; 0: the machine's cores
};

// Whether a file is streamed into its entry rather than read whole by one task: a file of more
// than two of the codec's pieces, which the threads then share, when it is stored or made of
// bzip2 blocks (a method without either trait reads every file whole). By size alone, so that
// the archive is the same for every -j.
bool Streamed(const InputFile &file, const Compression &compression);

// Makes the entries of files on pool and writes them, in order, through a writer.
class Encoder {
public:
    Encoder(const std::vector<const InputFile *> &files, const Compression &compression, Progress &progress,
            vxcodec::WorkerPool &pool);
    ~Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // Writes the entry of file i (each file once, in order) through writer. A complaint about
    // the file goes to *error; the result is the writer's.
    VXWriteResult write(size_t i, VXArchiveWriter &writer, std::string *error);

    struct Work;

private:
    // A streamed file while its pieces are under way.
    struct Streaming {
        int fd = -1;
        int openError = 0;
        bool decided = false; // the first piece has said whether the rest is compressed at all
        bool store = false;
        Work *first = nullptr;
    };
    void fill();
    bool decided(Streaming &s);
    void submit(Work *work, size_t cost);
    Work *takeFront(size_t file);
    void dropWorkOf(size_t file);
    VXWriteResult writeWhole(size_t i, VXArchiveWriter &writer, std::string *error);
    VXWriteResult writeStreamed(size_t i, VXArchiveWriter &writer, std::string *error);

    const std::vector<const InputFile *> &files_;
    const Compression &compression_;
    Progress &progress_;
    vxcodec::WorkerPool &pool_;
    std::deque<Work *> inFlight_;    // submitted, in archive order, not yet written
    uint64_t held_ = 0;              // their weights
    std::vector<Streaming> streams_; // per file
    size_t nextFile_ = 0, nextPiece_ = 0; // the next work to submit
};

} // namespace vxa
