// The trace file of the layer: settings read once, one line per call, atomic appends.
#include "trace.h"

#include "layer_rules.h"
#include "open_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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
// on as without one: the open never waits.
const TraceFile &Trace() {
    static const TraceFile file = [] {
        TraceFile f;
        const char *path = std::getenv("OS2_TRACE");
        if (path == nullptr || *path == '\0') return f;
        f.fd = Os2OpenRegularOrFifo(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kNewFileMode);
        struct stat st;
        f.fifo = f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISFIFO(st.st_mode);
        return f;
    }();
    return file;
}

int TraceFd() { return Trace().fd; }

// The lines go out directly, not through the system-call table: a fault made for the layer's
// files must not take a trace line, nor may a held table stop one.

// A FIFO's reader may go away; the EPIPE that follows must not end the program by SIGPIPE.
void WriteToFifo(int fd, const std::string &line) {
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    if (::write(fd, line.data(), line.size()) < 0 && errno == EPIPE) {
        const struct timespec noWait = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait); // the pending SIGPIPE, taken before unblocking
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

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
    if (Trace().fifo) {
        WriteToFifo(TraceFd(), line_);
    } else {
        ssize_t ignored = ::write(TraceFd(), line_.data(), line_.size());
        (void)ignored;
    }
    on_ = false;
}
