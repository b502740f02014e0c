// The trace file of the layer: settings read once, one line per call, atomic appends.
#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes one JSON object per traced call to the file that OS2_TRACE names. The file is opened on
// first use and its descriptor kept for the process; an unset or empty variable, or a failed open,
// gives -1 and turns tracing off. A TraceLine begins the object in memory, its chained calls add
// members, and Result closes and writes it.
int TraceFd() {
    static const int fd = [] {
        const char *path = std::getenv("OS2_TRACE");
        if (path == nullptr || *path == '\0') return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return fd;
}

} // namespace

bool TraceEnabled() { return TraceFd() >= 0; }

void TraceAppendJsonString(std::string &out, const char *data, size_t length) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up do not become negative indexes into hex.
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

// The leading comma is always right, since the constructor has already written two members.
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
    // The whole line goes out in one write, so that appends of other threads or processes do not
    // land inside it.
    ssize_t ignored = ::write(TraceFd(), line_.data(), line_.size());
    (void)ignored;
    // Later calls on this object do nothing, so a second Result writes no second line.
    on_ = false;
}
