// The progress line while long work runs and the summary line that ends a command, with the
// measuring sink that advances the progress as decoded bytes come.
#pragma once

#include "archive/progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdint.h>
#include <string>
#include <thread>

namespace vxa {

// What a command got through, for its summary line.
struct Summary {
    uint64_t files = 0;
    uint64_t failed = 0;  // named in the line when not 0
    uint64_t leftOut = 0; // inputs left out (create), named when not 0
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
};

// Progress by bytes while long work runs, and the command's summary line, on standard error.
// The line (percent, MB/s, time left) is drawn only when standard error is a terminal, every
// 250 ms from a counter that any thread may advance, and cleared by every message and at the
// end. quiet (-q) shows neither the line nor the summary; warnings and errors still show.
class Progress {
public:
    Progress(const std::string &label, uint64_t total, bool quiet = false);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void add(uint64_t amount) { done_ += amount; }
    // A hook for the archive library that adds to this progress.
    VXProgress hook();
    // Ends the line.
    void finish();
    // Ends the line and writes "vxa: LABEL: N files[, N failed][, N left out], X MB in, Y MB out, T s".
    void finish(const Summary &summary);

private:
    void redraw();
    std::string label_;
    uint64_t total_;
    bool quiet_;
    std::atomic<uint64_t> done_{0};
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};

// What an entry's data decode to, counted and checksummed as they come; a copy that starts
// again counts on the progress only what goes beyond the first.
struct Measure {
    uint64_t size;
    uint32_t crc;
    Progress *progress;
    uint64_t counted;
};
// A VXSink write function over a Measure: takes all size bytes.
long MeasureWrite(void *context, const void *data, unsigned long size);
// Back to nothing measured, for a copy that starts again; what the progress counted stays.
void RestartMeasure(Measure *measure);

} // namespace vxa
