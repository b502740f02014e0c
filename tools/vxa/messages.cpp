// vxa's shared helpers: printable names, complaints, reasons, numbers, paths, whole-file
// reads, entry walks, the progress line and the summary.
#include "vxa.h"

#include "archive/checksum.h"
#include "archive/file_read.h"
#include "archive/vxarchive.h"
#include "support/errors.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxa {

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The form of text[i] on its own, or empty when the byte stands as it is. *length receives
// the bytes it covers (a whole UTF-8 sequence, or one byte).
std::string EscapeAt(const std::string &text, size_t i, size_t *length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    *length = 1;
    char buffer[8];
    if (c == '\n') return "\\n";
    if (c == '\r') return "\\r";
    if (c == '\t') return "\\t";
    if (c < 0x20 || c == 0x7F) {
        snprintf(buffer, sizeof buffer, "\\%03o", c);
        return buffer;
    }
    if (c < 0x80) return "";
    size_t sequence = Utf8SequenceLength(text, i);
    bool c1 = sequence == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (sequence != 0 && !c1) {
        *length = sequence;
        return "";
    }
    std::string out;
    for (size_t k = 0; k < (c1 ? 2 : 1); k++) {
        snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[i + k]));
        out += buffer;
    }
    *length = c1 ? 2 : 1;
    return out;
}

// Whether what is shown for text[i] starts like an escape: then a backslash before it must
// be doubled.
bool ShownAsEscapeStart(const std::string &text, size_t i) {
    if (i >= text.size()) return false;
    char c = text[i];
    size_t length = 0;
    if (c == '\\' || !EscapeAt(text, i, &length).empty()) return true;
    return c == 'n' || c == 'r' || c == 't' || c == 'x' || (c >= '0' && c <= '7');
}

// Standard error carries both the progress line and the messages: a message first clears the
// line, which the next redraw puts back.
std::mutex gTerminal;
bool gLineShown = false;

thread_local HeldMessages *tHeld = nullptr;

void WriteMessage(const std::string &text, FILE *stream = stderr) {
    if (tHeld) {
        tHeld->lines.emplace_back(stream, text);
        return;
    }
    std::lock_guard<std::mutex> lock(gTerminal);
    if (gLineShown) fputs("\r\033[K", stderr);
    gLineShown = false;
    fputs(text.c_str(), stream);
    fflush(stream);
}

} // namespace

size_t Utf8SequenceLength(const std::string &text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; k++)
        if (!Continuation(static_cast<unsigned char>(text[i + k]))) return 0;
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (c == 0xE0 && second < 0xA0) return 0;  // overlong
    if (c == 0xED && second >= 0xA0) return 0; // a surrogate
    if (c == 0xF0 && second < 0x90) return 0;  // overlong
    if (c == 0xF4 && second >= 0x90) return 0; // above U+10FFFF
    return length;
}

std::string Printable(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        std::string escaped = EscapeAt(text, i, &length);
        if (!escaped.empty()) out += escaped;
        else if (text[i] == '\\' && ShownAsEscapeStart(text, i + 1)) out += "\\\\";
        else out.append(text, i, length);
        i += length;
    }
    return out;
}

void HoldMessages(HeldMessages *held) { tHeld = held; }

void ShowHeld(HeldMessages &held) {
    for (const auto &line : held.lines) WriteMessage(line.second, line.first);
    held.lines.clear();
}

void Complain(const std::string &subject, const std::string &reason) {
    WriteMessage("vxa: " + Printable(subject) + ": " + Printable(reason) + "\n");
}

void Warn(const std::string &subject, const std::string &reason) {
    WriteMessage("vxa: warning: " + Printable(subject) + ": " + Printable(reason) + "\n");
}

void Say(const std::string &text) { WriteMessage(Printable(text) + "\n", stdout); }

int UsageError(const std::string &command, const std::string &reason) {
    Complain(command, reason + " (try vxa " + command + " --help)");
    return EXIT_USAGE;
}

bool WantsHelp(const std::vector<std::string> &args) {
    for (const std::string &a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

std::string ReasonOf(uint32_t code) {
    switch (code) {
    case SFXERR_HEADER_READ: return "a package or file header cannot be read (archive truncated?)";
    case SFXERR_SEEK: return "a position named in the archive cannot be reached";
    case SFXERR_BAD_HEADER: return "corrupt header data";
    case SFXERR_ARCHIVE_TOO_OLD: return "archive revision too old (0 to 2)";
    case SFXERR_NO_ARCHIVE: return "no archive found (or its script or extended data cannot be read)";
    case SFXERR_SCRIPT: return "the script cannot be decompressed";
    case SFXERR_OPEN_ARCHIVE: return "cannot open the file";
    case SFXERR_ARCHIVE_TOO_NEW: return "archive revision too new (5 or above)";
    case SFXERR_METHOD: return "an entry has an unknown compression method";
    case SFXERR_NO_PACKAGE: return "no such package";
    case SFXERR_NO_MEMORY: return "out of memory";
    }
    return "error " + std::to_string(code);
}

bool ParseNumber(const std::string &text, long low, long high, long *value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error) {
    if (hostPath.find('\\') != std::string::npos) {
        *error = "backslashes in file names are not supported";
        return false;
    }
    if (!hostPath.empty() && hostPath[0] == '/') {
        *libraryPath = hostPath;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            *error = std::string("cannot find the current directory: ") + strerror(errno);
            return false;
        }
        *libraryPath = std::string(cwd) + (strcmp(cwd, "/") ? "/" : "") + hostPath;
    }
    // The reader takes OS/2 paths: "C:" and at most 259 bytes in all.
    if (libraryPath->size() + 2 > 259) {
        *error = "path longer than the 257 bytes the archive reader can open";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string *data, std::string *error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

std::vector<VXFileHeader> ReadEntryHeaders(VXArchive &archive, const VXPackHeader &package) {
    std::vector<VXFileHeader> headers;
    long long pos = package.offset;
    for (int i = 0; i < package.fileCount; i++) {
        VXFileHeader header;
        memset(&header, 0, sizeof header);
        if (!VXSeekTo(archive.archiveHandle, pos) ||
            VXReadFull(archive.archiveHandle, &header, sizeof header) <= 0)
            break;
        headers.push_back(header);
        pos += VX_FILE_HEADER_SIZE + (long long)header.compSize;
    }
    return headers;
}

std::string FieldText(const char *field, size_t size) {
    const void *nul = memchr(field, 0, size);
    return std::string(field, nul ? size_t(static_cast<const char *>(nul) - field) : size);
}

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
    unsigned long s = (unsigned long)(seconds + 0.5);
    char text[32];
    if (s >= 3600) snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

void AdvanceProgress(void *context, unsigned long bytes) { static_cast<Progress *>(context)->add(bytes); }

const std::chrono::milliseconds REDRAW_INTERVAL(250);

} // namespace

Progress::Progress(const std::string &label, uint64_t total, bool quiet)
    : label_(label), total_(total), quiet_(quiet), start_(std::chrono::steady_clock::now()) {
    if (!quiet && isatty(STDERR_FILENO)) drawer_ = std::thread([this] { redraw(); });
}

Progress::~Progress() { finish(); }

VXProgress Progress::hook() { return VXProgress{AdvanceProgress, this}; }

long MeasureWrite(void *context, const void *data, unsigned long size) {
    Measure *measure = static_cast<Measure *>(context);
    measure->size += size;
    measure->crc = VXChecksumUpdate(measure->crc, data, size);
    if (measure->size > measure->counted) {
        measure->progress->add(measure->size - measure->counted);
        measure->counted = measure->size;
    }
    return long(size);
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
        char line[160];
        snprintf(line, sizeof line, "\rvxa: %s: %3d%% of %s, %.1f MB/s, %s left\033[K", label_.c_str(), percent,
                 Amount(total_).c_str(), rate / 1e6, left.c_str());
        std::lock_guard<std::mutex> terminal(gTerminal);
        fputs(line, stderr);
        fflush(stderr);
        gLineShown = true;
    }
}

void Progress::finish() {
    if (drawer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        drawer_.join();
    }
    std::lock_guard<std::mutex> terminal(gTerminal);
    if (gLineShown) {
        fputs("\r\033[K", stderr);
        fflush(stderr);
    }
    gLineShown = false;
}

void Progress::finish(const Summary &summary) {
    finish();
    if (quiet_) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "vxa: " + label_ + ": " + std::to_string(summary.files) +
                       (summary.files == 1 ? " file, " : " files, ");
    if (summary.failed) line += std::to_string(summary.failed) + " failed, ";
    char time[32];
    snprintf(time, sizeof time, "%.1f s", seconds);
    WriteMessage(line + Amount(summary.bytesIn) + " in, " + Amount(summary.bytesOut) + " out, " + time + "\n");
}

} // namespace vxa
