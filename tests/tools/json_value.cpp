// A strict recursive-descent JSON reader (RFC 8259) for the output of vxa list --json.
#include "json_value.h"

#include <ctype.h>
#include <stdlib.h>

namespace vxtest {

namespace {

// One cursor, pos_, runs through the text and is shared by the methods: value() picks a reader by
// the next character, and arrays and objects come back to value() through sequence(). A false
// return ends the whole parse, wherever pos_ then stands, except from literal(), which leaves pos_
// alone so that value() can try the next reading.
class Parser {
public:
    explicit Parser(const std::string &text) : s_(text) {}

    bool document(JsonValue *out) {
        if (!value(out)) return false;
        space();
        // Only white space may follow the value: "1 2" stops with pos_ at 2 of 3 and is refused.
        return pos_ == s_.size();
    }

private:
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r'))
            pos_++;
    }
    // What follows the word is not looked at: "nullx" matches and leaves the x, which the caller
    // then refuses. compare() clips at the end of the text, so "nul" is a plain mismatch.
    bool literal(const char *word) {
        std::string w(word);
        if (s_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    // On false, out may be half filled, since the kind is set before the contents are read.
    // Callers pass a fresh JsonValue and drop it on failure.
    bool value(JsonValue *out) {
        space();
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '{') return object(out);
        if (c == '[') return array(out);
        if (c == '"') {
            out->kind = JsonValue::STRING;
            return string(&out->text);
        }
        if (literal("null")) return out->kind = JsonValue::NUL, true;
        if (literal("true")) return out->kind = JsonValue::BOOL, out->boolean = true, true;
        // boolean keeps its default of false, which holds because out is fresh.
        if (literal("false")) return out->kind = JsonValue::BOOL, true;
        return number(out);
    }
    // A string as RFC 8259 has it: no raw control characters, valid UTF-8, the escapes it
    // names, and \u escapes as UTF-8 (a surrogate only as a pair).
    bool string(std::string *out) {
        pos_++; // the opening quote
        while (pos_ < s_.size()) {
            // Unsigned, or bytes from 0x80 up could be negative and fail as control characters.
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') return pos_++, true;
            if (c < 0x20) return false;
            if (c != '\\') {
                size_t length = Utf8Length(s_, pos_);
                if (length == 0) return false;
                out->append(s_, pos_, length);
                pos_ += length;
                continue;
            }
            if (++pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
            case '"': case '\\': case '/': *out += e; break;
            case 'n': *out += '\n'; break;
            case 't': *out += '\t'; break;
            case 'r': *out += '\r'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'u': {
                unsigned long code = 0, low = 0;
                // A low surrogate cannot come first.
                if (!hex4(&code) || (code >= 0xDC00 && code < 0xE000)) return false;
                if (code >= 0xD800 && code < 0xDC00) {
                    if (s_.compare(pos_, 2, "\\u") != 0) return false;
                    pos_ += 2;
                    if (!hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool hex4(unsigned long *code) {
        if (pos_ + 4 > s_.size()) return false;
        // The digits are checked here because strtoul would also take a sign, leading space or
        // "0x", and would stop early at a bad character.
        for (size_t k = 0; k < 4; k++)
            if (!isxdigit(static_cast<unsigned char>(s_[pos_ + k]))) return false;
        *code = strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16);
        pos_ += 4;
        return true;
    }
    // string() passes no surrogates and at most 0x10FFFF, so four bytes are enough. Example:
    // 0x20AC becomes E2 82 AC.
    static void AppendUtf8(std::string *out, unsigned long code) {
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xC0 | (code >> 6));
            *out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += char(0xE0 | (code >> 12));
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        } else {
            *out += char(0xF0 | (code >> 18));
            *out += char(0x80 | ((code >> 12) & 0x3F));
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        }
    }
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(JsonValue *out) {
        size_t start = pos_;
        auto digits = [&]() {
            size_t from = pos_;
            while (pos_ < s_.size() && isdigit(static_cast<unsigned char>(s_[pos_]))) pos_++;
            return pos_ - from;
        };
        if (pos_ < s_.size() && s_[pos_] == '-') pos_++;
        // After a leading 0 no further digit is taken, so "01" leaves the 1 for the caller to
        // refuse.
        if (pos_ < s_.size() && s_[pos_] == '0') pos_++;
        else if (digits() == 0) return false;
        // The comma operator steps over the point before digits() counts, so "1." fails.
        if (pos_ < s_.size() && s_[pos_] == '.' && (++pos_, digits() == 0)) return false;
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            pos_++;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
            if (digits() == 0) return false;
        }
        // strtod sees only text that passed the grammar above, so its looser forms, such as hex or
        // "inf", never reach it.
        out->number = strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
        out->kind = JsonValue::NUMBER;
        return true;
    }
    bool array(JsonValue *out) {
        out->kind = JsonValue::ARRAY;
        return sequence(']', [&] {
            JsonValue item;
            if (!value(&item)) return false;
            out->items.push_back(item);
            return true;
        });
    }
    bool object(JsonValue *out) {
        out->kind = JsonValue::OBJECT;
        return sequence('}', [&] {
            space();
            std::string key;
            // The quote is tested first because string() skips one character without looking at
            // it.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string(&key)) return false;
            space();
            if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
            JsonValue member;
            if (!value(&member)) return false;
            // A repeated key is kept as a further member; lookup by key finds the first.
            out->members.push_back({key, member});
            return true;
        });
    }
    // What an array or an object holds, from its opening bracket to close: nothing, or items
    // read by item and separated by commas.
    template <typename Item> bool sequence(char close, Item item) {
        // The opening bracket, already seen by value().
        pos_++;
        space();
        // The only place where an empty list is accepted. After a comma an item must follow, so
        // "[1,]" fails.
        if (pos_ < s_.size() && s_[pos_] == close) return pos_++, true;
        for (;;) {
            if (!item()) return false;
            space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_++] == close) return true;
            // pos_ has already moved past the character, hence the - 1.
            if (s_[pos_ - 1] != ',') return false;
        }
    }

    // A reference, so the text must outlive the parser.
    const std::string &s_;
    size_t pos_ = 0;
};

} // namespace

// i must be below text.size().
size_t Utf8Length(const std::string &text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    // 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5 and up
    // would pass U+10FFFF; these get 0.
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; k++)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    // The second byte rules out what the lead byte alone cannot: overlong forms after E0 and F0,
    // surrogates after ED (ED A0 80 would be U+D800), and values above U+10FFFF after F4.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

const JsonValue &JsonValue::operator[](const std::string &key) const {
    // Static, so the returned reference stays valid and lookups can be chained through a missing
    // member.
    static const JsonValue none;
    for (const auto &m : members)
        if (m.first == key) return m.second;
    return none;
}

// Empty for anything but an object; a repeated key is listed each time.
std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> names;
    for (const auto &m : members) names.push_back(m.first);
    return names;
}

JsonValue ParseJson(const std::string &text) {
    JsonValue out;
    // A new value, not out, which may hold the part read before the error.
    if (!Parser(text).document(&out)) return JsonValue();
    return out;
}

} // namespace vxtest
