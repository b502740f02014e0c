// Names and texts from archives, profiles and the file system, made fit for a terminal: what
// the layer writes to standard error (the message line of a box nobody can see, its notes)
// and what vxa prints. One rule for all, so that each printed form stands for one text.
#pragma once

#include <stddef.h>
#include <string>

// Valid UTF-8 passes through, except control characters. A byte below 0x20 other than those
// below, and 0x7F, become "\ooo" (three octal digits: ESC is \033); LF, CR and TAB become \n,
// \r and \t; each byte of a C1 control character (U+0080 to U+009F) and each byte that is not
// part of valid UTF-8 becomes "\xNN" (two lower-case hex digits). A backslash stays as it is
// (OS/2's and the archive's directory separator) unless the next character shown is a
// backslash, n, r, t, x or an octal digit: then it is doubled.
std::string Os2TerminalText(const std::string &text);

// Length of the valid UTF-8 sequence that starts at text[i] (shortest form, no surrogates, at
// most U+10FFFF), or 0 when none starts there.
size_t Os2Utf8SequenceLength(const std::string &text, size_t i);
