// What vxa tells the user: printable names, complaints, warnings, held messages and reader
// results, all on a terminal whose standard error the progress line shares.
#include "messages.h"

#include "support/errors.h"
#include "terminal_text.h"
#include "vxa.h"

#include <atomic>
#include <mutex>
#include <stdio.h>
#include <string.h>

namespace vxa {

namespace {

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

// The rule is the layer's, so that the stub's messages follow it too.
size_t Utf8SequenceLength(const std::string &text, size_t i) { return Os2Utf8SequenceLength(text, i); }

std::string Printable(const std::string &text) { return Os2TerminalText(text); }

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

Exit UsageError(const std::string &command, const std::string &reason) {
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
