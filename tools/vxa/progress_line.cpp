// The progress line and the summary line of the long commands, and the measuring sink that
// advances the progress as decoded bytes come.
#include "progress_line.h"

#include "archive/checksum.h"
#include "messages.h"

#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vxa {

namespace {

// "12.3 MB": bytes in decimal units, as transfer rates are given.
std::string Amount(uint64_t bytes) {
    char text[32];
    if (bytes < 1000) snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
    else if (bytes < 1000000) snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else if (bytes < 1000000000) snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

// "0:07" or "1:02:03".
std::string Duration(double seconds) {
    // Rounded to the nearest second before it is split, so a carry reaches the minutes: 59.6
    // becomes 60 and prints as "1:00".
    unsigned long s = (unsigned long)(seconds + 0.5);
    char text[32];
    if (s >= 3600) snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

// The width of the terminal on standard error in columns, asked at each redraw so that a
// resized window is followed; 0 when it does not say.
unsigned TerminalColumns() {
    struct winsize size;
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// The longest form of the line that fits in columns (0: any) with one to spare, so that the
// terminal never wraps it and each redraw stays on its line; cut as a last resort.
std::string FittedLine(const std::string &label, int percent, const std::string &total, double rate,
                       const std::string &left, unsigned columns) {
    char forms[3][160];
    snprintf(forms[0], sizeof forms[0], "vxa: %s: %3d%% of %s, %.1f MB/s, %s left", label.c_str(), percent,
             total.c_str(), rate / 1e6, left.c_str());
    snprintf(forms[1], sizeof forms[1], "vxa: %s: %3d%%, %s left", label.c_str(), percent, left.c_str());
    snprintf(forms[2], sizeof forms[2], "%s %d%%", label.c_str(), percent);
    for (const char *form : forms)
        if (columns == 0 || std::string(form).size() < columns) return form;
    return std::string(forms[2]).substr(0, columns > 1 ? columns - 1 : 0);
}

void AdvanceProgress(void *context, unsigned long bytes) { static_cast<Progress *>(context)->add(bytes); }

const std::chrono::milliseconds REDRAW_INTERVAL(250);

} // namespace

Progress::Progress(const std::string &label, uint64_t total, bool quiet)
    : label_(label), total_(total), quiet_(quiet), start_(std::chrono::steady_clock::now()) {
    if (!quiet && isatty(STDERR_FILENO)) drawer_ = std::thread([this] { redraw(); });
}

// Joins the drawing thread when no finish was called, as destroying a joinable std::thread ends
// the program. After an earlier finish there is nothing left to join.
Progress::~Progress() { finish(); }

VXProgress Progress::hook() { return VXProgress{AdvanceProgress, this}; }

long MeasureWrite(void *context, const void *data, unsigned long size) {
    Measure *measure = static_cast<Measure *>(context);
    measure->size += size;
    measure->crc = VXChecksumUpdate(measure->crc, data, size);
    // counted is the furthest size reached so far. If a first try measured 300 bytes and the
    // restarted one comes in pieces of 200, the first piece adds nothing and the second adds 100.
    if (measure->size > measure->counted) {
        measure->progress->add(measure->size - measure->counted);
        measure->counted = measure->size;
    }
    return long(size);
}

void RestartMeasure(Measure *measure) {
    measure->size = 0;
    measure->crc = VX_CHECKSUM_START;
}

// The drawing thread: a line every REDRAW_INTERVAL until finish, the first after one interval,
// so that short work shows none.
void Progress::redraw() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, REDRAW_INTERVAL, [this] { return stopping_; })) {
        uint64_t done = done_;
        if (done > total_) done = total_;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        double rate = seconds > 0 ? done / seconds : 0;
        int percent = total_ ? int(done * 100 / total_) : 100;
        std::string left = rate > 0 ? Duration((total_ - done) / rate) : "-:--";
        std::string line = FittedLine(label_, percent, Amount(total_), rate, left, TerminalColumns());
        DrawProgressLine(("\r" + line + "\033[K").c_str());
    }
}

void Progress::finish() {
    if (drawer_.joinable()) {
        {
            // Setting the flag under the mutex keeps it from falling between the thread's test of
            // it and its sleep, where the wake-up would be lost. The lock must be released before
            // join, because the thread needs the mutex to leave its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        drawer_.join();
    }
    ClearProgressLine();
}

void Progress::finish(const Summary &summary) {
    finish();
    if (quiet_) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "vxa: " + label_ + ": " + std::to_string(summary.files) +
                       (summary.files == 1 ? " file, " : " files, ");
    if (summary.failed) line += std::to_string(summary.failed) + " failed, ";
    if (summary.leftOut) line += std::to_string(summary.leftOut) + " left out, ";
    char time[32];
    snprintf(time, sizeof time, "%.1f s", seconds);
    WriteMessage(line + Amount(summary.bytesIn) + " in, " + Amount(summary.bytesOut) + " out, " + time + "\n");
}

} // namespace vxa
