// JSON strings of archive texts for vxa list --json: valid UTF-8 as its characters, control
// characters escaped, other bytes as U+FFFD with their exact bytes in hex beside the text.
#include "json_text.h"

#include "messages.h"

#include <stdio.h>

namespace vxa {

namespace {

// A JSON string of text: valid UTF-8 as its characters, control characters escaped, each
// byte that is not part of valid UTF-8 as U+FFFD.
std::string Json(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = Utf8SequenceLength(text, i);
        char buffer[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(text[i + 1])); // C1 control
            out += buffer;
        } else if (length == 0) {
            out += "\xEF\xBF\xBD";
            length = 1;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

bool IsUtf8(const std::string &text) {
    for (size_t i = 0, length = 0; i < text.size(); i += length)
        if ((length = Utf8SequenceLength(text, i)) == 0) return false;
    return true;
}

} // namespace

std::string JsonText(const std::string &key, const std::string &text) {
    std::string out = "\"" + key + "\":" + Json(text);
    if (IsUtf8(text)) return out;
    out += ",\"" + key + "Bytes\":\"";
    for (unsigned char c : text) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out + "\"";
}

} // namespace vxa
