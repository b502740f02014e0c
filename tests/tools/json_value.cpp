// A recursive-descent JSON reader: enough for the output of vxa list --json.
#include "json_value.h"

#include <stdlib.h>

namespace vxtest {

namespace {

class Parser {
public:
    explicit Parser(const std::string &text) : s_(text) {}

    bool document(JsonValue *out) {
        if (!value(out)) return false;
        space();
        return pos_ == s_.size();
    }

private:
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r'))
            pos_++;
    }
    bool literal(const char *word) {
        std::string w(word);
        if (s_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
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
        if (literal("false")) return out->kind = JsonValue::BOOL, true;
        const char *start = s_.c_str() + pos_;
        char *end = nullptr;
        out->number = strtod(start, &end);
        if (end == start) return false;
        pos_ += size_t(end - start);
        out->kind = JsonValue::NUMBER;
        return true;
    }
    bool string(std::string *out) {
        pos_++; // the opening quote
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
            case 'n': *out += '\n'; break;
            case 't': *out += '\t'; break;
            case 'r': *out += '\r'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'u': {
                if (pos_ + 4 > s_.size()) return false;
                unsigned long code = strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16);
                pos_ += 4;
                if (code > 0xFF) return false; // vxa writes bytes only
                *out += char(code);
                break;
            }
            default: *out += e;
            }
        }
        if (pos_ >= s_.size()) return false;
        pos_++;
        return true;
    }
    bool array(JsonValue *out) {
        out->kind = JsonValue::ARRAY;
        pos_++;
        space();
        if (pos_ < s_.size() && s_[pos_] == ']') return pos_++, true;
        for (;;) {
            JsonValue item;
            if (!value(&item)) return false;
            out->items.push_back(item);
            space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_++] == ']') return true;
            if (s_[pos_ - 1] != ',') return false;
        }
    }
    bool object(JsonValue *out) {
        out->kind = JsonValue::OBJECT;
        pos_++;
        space();
        if (pos_ < s_.size() && s_[pos_] == '}') return pos_++, true;
        for (;;) {
            space();
            std::string key;
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string(&key)) return false;
            space();
            if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
            JsonValue member;
            if (!value(&member)) return false;
            out->members.push_back({key, member});
            space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_++] == '}') return true;
            if (s_[pos_ - 1] != ',') return false;
        }
    }

    const std::string &s_;
    size_t pos_ = 0;
};

} // namespace

const JsonValue &JsonValue::operator[](const std::string &key) const {
    static const JsonValue none;
    for (const auto &m : members)
        if (m.first == key) return m.second;
    return none;
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> names;
    for (const auto &m : members) names.push_back(m.first);
    return names;
}

JsonValue ParseJson(const std::string &text) {
    JsonValue out;
    if (!Parser(text).document(&out)) return JsonValue();
    return out;
}

} // namespace vxtest
