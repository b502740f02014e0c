// A small, strict JSON reader for the tests of vxa list --json: it refuses what RFC 8259 does
// not allow (raw control characters or invalid UTF-8 in strings, lone surrogates, loose
// numbers), decodes strings to UTF-8, and keeps the keys of objects in order, so a test can
// check the exact fields and their order.
#pragma once

#include <stddef.h>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

struct JsonValue {
    enum Kind { NONE, NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NONE;
    bool boolean = false;
    double number = 0;
    std::string text;                                       // STRING, decoded to UTF-8
    std::vector<JsonValue> items;                           // ARRAY
    std::vector<std::pair<std::string, JsonValue>> members; // OBJECT, in document order

    // The member named key; a value of kind NONE when there is none.
    const JsonValue &operator[](const std::string &key) const;
    const JsonValue &operator[](size_t index) const { return items.at(index); }
    std::vector<std::string> keys() const;
    long long integer() const { return (long long)number; }
};

// Parses one JSON document (surrounding white space allowed); kind NONE on a syntax error.
JsonValue ParseJson(const std::string &text);

// The length of the valid UTF-8 sequence at text[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when none starts there.
size_t Utf8Length(const std::string &text, size_t i);

} // namespace vxtest
