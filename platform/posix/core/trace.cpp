// The trace file of the layer: settings read once, one line per call, atomic appends, and
// no wait: a line that cannot be written at once is dropped and counted.
#include "trace.h"

#include "layer_rules.h"
#include "open_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TraceFile {
    int fd = -1;
    bool fifo = false;
};

// A regular file, or a FIFO that has a reader when the first line is traced. Anything else
// (a FIFO nobody reads, a device, a socket, a directory) gives no trace, and the program runs
// on as without one: the open never waits. A FIFO is written without waiting (O_NONBLOCK on
// this process's own open of it), so that a reader that stops reading stops no thread.
const TraceFile &Trace() {
    static const TraceFile file = [] {
        TraceFile f;
        const char *path = std::getenv("OS2_TRACE");
        if (path == nullptr || *path == '\0') return f;
        f.fd = Os2OpenRegularOrFifo(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kNewFileMode);
        struct stat st;
        f.fifo = f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISFIFO(st.st_mode);
        int flags = f.fifo ? ::fcntl(f.fd, F_GETFL) : -1;
        if (f.fifo && (flags < 0 || ::fcntl(f.fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
            ::close(f.fd); // a FIFO that could make a thread wait gives no trace
            f = TraceFile();
        }
        return f;
    }();
    return file;
}

int TraceFd() { return Trace().fd; }

// Lines that could not be written at once, told on standard error at the end (TraceReportDropped).
std::atomic<unsigned long long> gDropped{0};
// Set once a line to the FIFO was cut: every later line is dropped, since it would join the
// cut one. Only a line longer than PIPE_BUF can be cut.
std::atomic<bool> gFifoGivenUp{false};

// How long the rest of a line longer than PIPE_BUF, begun in the FIFO, may wait for room (a
// reader that reads takes it at once).
const int kRestOfLineWaitMs = 1000;

// The lines go out directly, not through the system-call table: a fault made for the layer's
// files must not take a trace line, nor may a held table stop one.

// Up to PIPE_BUF bytes go into a FIFO whole or not at all; a longer line may go in part, and
// its rest then waits a bounded time for room.
bool WriteFifoLine(int fd, const std::string &line) {
    size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestOfLineWaitMs);
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN || done == 0) break; // nothing of the line is in the FIFO
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd room = {fd, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&room, 1, static_cast<int>(left.count())) <= 0) break;
    }
    if (done != 0 && done < line.size()) gFifoGivenUp = true;
    return done == line.size();
}

// A FIFO's reader may go away; the EPIPE that follows must not end the program by SIGPIPE.
bool WriteToFifo(int fd, const std::string &line) {
    if (gFifoGivenUp) return false;
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool written = WriteFifoLine(fd, line);
    if (!written && errno == EPIPE) {
        const struct timespec noWait = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait); // the pending SIGPIPE, taken before unblocking
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return written;
}

bool WriteToFile(int fd, const std::string &line) {
    ssize_t n;
    while ((n = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(line.size());
}

// The normal end of a program (after its exit handlers, also the exit list's); an end by
// SIGINT, SIGTERM or SIGHUP reports from end_signals.cpp.
__attribute__((destructor)) void ReportDroppedAtExit() { TraceReportDropped(); }

} // namespace

void TraceReportDropped() {
    unsigned long long dropped = gDropped.exchange(0);
    if (dropped == 0) return;
    char line[160];
    int length = std::snprintf(line, sizeof line,
                               "os2: OS2_TRACE: %llu trace line%s dropped: the trace took no more at once\n",
                               dropped, dropped == 1 ? "" : "s");
    if (length <= 0) return;
    // Standard error may be stalled as well (a pipe nobody reads, a stopped terminal); the end
    // of the process must not wait on it either. A short line goes through once there is room.
    struct pollfd room = {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return;
    ssize_t ignored = ::write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1));
    (void)ignored;
}

bool TraceEnabled() { return TraceFd() >= 0; }

void TraceAppendJsonString(std::string &out, const char *data, size_t length) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

TraceLine::TraceLine(const char *call) : on_(TraceEnabled()) {
    if (!on_) return;
    line_ = "{\"call\":";
    TraceAppendJsonString(line_, call, std::strlen(call));
    line_ += ",\"pid\":";
    line_ += std::to_string(static_cast<long long>(::getpid()));
}

void TraceLine::Key(const char *key) {
    line_ += ',';
    TraceAppendJsonString(line_, key, std::strlen(key));
    line_ += ':';
}

TraceLine &TraceLine::Str(const char *key, const char *value) {
    if (!on_) return *this;
    if (value == nullptr) return Null(key);
    return Bytes(key, value, std::strlen(value));
}

TraceLine &TraceLine::Bytes(const char *key, const char *data, size_t length) {
    if (!on_) return *this;
    Key(key);
    TraceAppendJsonString(line_, data, length);
    return *this;
}

TraceLine &TraceLine::Num(const char *key, long long value) {
    if (!on_) return *this;
    Key(key);
    line_ += std::to_string(value);
    return *this;
}

TraceLine &TraceLine::Null(const char *key) {
    if (!on_) return *this;
    Key(key);
    line_ += "null";
    return *this;
}

void TraceLine::Result(long long value) {
    if (!on_) return;
    Num("result", value);
    line_ += "}\n";
    int saved = errno; // a line is no call of the program's: it leaves errno as it was
    bool written = Trace().fifo ? WriteToFifo(TraceFd(), line_) : WriteToFile(TraceFd(), line_);
    if (!written) ++gDropped;
    errno = saved;
    on_ = false;
}
