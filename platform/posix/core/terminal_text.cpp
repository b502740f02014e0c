// The terminal form of a text; see terminal_text.h.
#include "terminal_text.h"

#include <cstdio>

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
        std::snprintf(buffer, sizeof buffer, "\\%03o", c);
        return buffer;
    }
    if (c < 0x80) return "";
    size_t sequence = Os2Utf8SequenceLength(text, i);
    bool c1 = sequence == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (sequence != 0 && !c1) {
        *length = sequence;
        return "";
    }
    std::string out;
    for (size_t k = 0; k < (c1 ? 2 : 1); k++) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[i + k]));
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

} // namespace

size_t Os2Utf8SequenceLength(const std::string &text, size_t i) {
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

std::string Os2TerminalText(const std::string &text) {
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
