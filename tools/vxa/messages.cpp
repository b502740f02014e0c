// What vxa tells the user: printable names, complaints, warnings, held messages and reader
// results, all on a terminal whose standard error the progress line shares.
#include "messages.h"

#include "support/errors.h"
#include "vxa.h"

#include <atomic>
#include <mutex>
#include <stdio.h>
#include <string.h>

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

std::atomic<size_t> gWarnings{0};

// The progress line cleared if shown, with gTerminal held; whether it was.
bool ClearShownLine() {
    bool shown = gLineShown;
    if (shown) fputs("\r\033[K", stderr);
    gLineShown = false;
    return shown;
}

void WriteTo(const std::string &text, FILE *stream) {
    if (tHeld) {
        tHeld->lines.emplace_back(stream, text);
        return;
    }
    std::lock_guard<std::mutex> lock(gTerminal);
    ClearShownLine();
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
    for (const auto &line : held.lines) WriteTo(line.second, line.first);
    held.lines.clear();
}

void WriteMessage(const std::string &text) { WriteTo(text, stderr); }

void Complain(const std::string &subject, const std::string &reason) {
    WriteMessage("vxa: " + Printable(subject) + ": " + Printable(reason) + "\n");
}

void Warn(const std::string &subject, const std::string &reason) {
    gWarnings++;
    WriteMessage("vxa: warning: " + Printable(subject) + ": " + Printable(reason) + "\n");
}

size_t WarningCount() { return gWarnings; }

void Say(const std::string &text) { WriteTo(Printable(text) + "\n", stdout); }

int UsageError(const std::string &command, const std::string &reason) {
    Complain(command, reason + " (try vxa " + command + " --help)");
    return EXIT_USAGE;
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

void DrawProgressLine(const char *line) {
    std::lock_guard<std::mutex> terminal(gTerminal);
    fputs(line, stderr);
    fflush(stderr);
    gLineShown = true;
}

void ClearProgressLine() {
    std::lock_guard<std::mutex> terminal(gTerminal);
    if (ClearShownLine()) fflush(stderr);
}

} // namespace vxa
