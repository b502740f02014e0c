// What vxa tells the user: names made fit for a terminal, complaints, warnings, -v lines,
// usage errors, messages held back while entries are worked on at once, and reader results.
#pragma once

#include "vxa.h"

#include <stdint.h>
#include <stdio.h>
#include <string>
#include <utility>
#include <vector>

namespace vxa {

// A name or text from an archive or the file system, fit for a terminal, by the layer's rule
// (Os2TerminalText, platform/posix/core/terminal_text.h), which the stub's messages follow
// too: control characters and bytes that are not UTF-8 escaped, a backslash doubled where it
// would read as an escape, so that every shown form stands for exactly one name.
std::string Printable(const std::string &text);

// Length of the valid UTF-8 sequence that starts at text[i], or 0 (Os2Utf8SequenceLength).
size_t Utf8SequenceLength(const std::string &text, size_t i);

// Messages of one entry held back while several entries are worked on at once, to be shown
// in entry order.
struct HeldMessages {
    std::vector<std::pair<FILE *, std::string>> lines;
};
// While held is set, Complain, Warn and Say on this thread add to it instead of writing.
void HoldMessages(HeldMessages *held);
// Writes what was held, in the order it came, and empties it.
void ShowHeld(HeldMessages &held);

// "vxa: SUBJECT: reason" on standard error, both Printable.
void Complain(const std::string &subject, const std::string &reason);
// "vxa: warning: SUBJECT: reason" on standard error: something left out or worth knowing.
void Warn(const std::string &subject, const std::string &reason);
// How many warnings were given so far (create --strict fails on any).
size_t WarningCount();
// text, Printable, as a line on standard output (-v), clearing the progress line first.
void Say(const std::string &text);
// A usage error of command: the complaint, a hint at --help, and EXIT_USAGE.
Exit UsageError(const std::string &command, const std::string &reason);

// Words for the reader's result codes.
std::string ReasonOf(uint32_t code);

// text on standard error as it is (the summary line), clearing the progress line first; held
// like the others while messages are held on this thread.
void WriteMessage(const std::string &text);

// The progress line (see Progress) on the terminal the messages share: drawn over itself,
// cleared by the next message or by ClearProgressLine.
void DrawProgressLine(const char *line);
void ClearProgressLine();

} // namespace vxa
