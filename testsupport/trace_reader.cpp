// A small reader for the trace's flat JSON lines; see trace_reader.h.
#include "testsupport/trace_reader.h"

#include "testsupport/sandbox.h"

#include <cstdlib>
#include <unistd.h>
#include <sstream>
#include <stdexcept>

namespace vxtest {

// Turns the text of a trace file into records that tests query by field name. ReadTrace gets the
// text through ReadFile and hands each non-empty line to ParseLine, which walks it with a Parser
// whose cursor is shared by all its methods. Objects are flat: a value is a quoted string or bare
// text up to a comma or closing brace. TraceCalls then filters on the call field, and
// TraceThisProgram prepares the file the trace goes to. An absent field reads as a static empty
// string, so the returned reference stays valid.
const std::string &TraceRecord::operator[](const std::string &key) const {
    static const std::string none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

// Base 0 accepts 0x-prefixed hexadecimal as well as decimal; an absent field gives 0.
long long TraceRecord::num(const std::string &key) const { return std::strtoll((*this)[key].c_str(), nullptr, 0); }

namespace {

struct Parser {
    // Held by reference, so the line must outlive the parser, as ParseLine's argument does.
    const std::string &s;
    size_t i = 0;

    void Skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    void Expect(char c) {
        Skip();
        if (i >= s.size() || s[i] != c) throw std::runtime_error("trace: expected '" + std::string(1, c) + "' in " + s);
        ++i;
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned v = static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16));
                i += 4;
                out += static_cast<char>(v & 0xFF); // the layer writes bytes as \u00XX
                break;
            }
            default: out += e;
            }
        }
        ++i;
        return out;
    }
    std::string Bare() {
        Skip();
        size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != '}') ++i;
        std::string v = s.substr(start, i - start);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
    }
};

TraceRecord ParseLine(const std::string &line) {
    TraceRecord r;
    Parser p{line};
    p.Expect('{');
    p.Skip();
    if (p.i < line.size() && line[p.i] == '}') return r;
    for (;;) {
        std::string key = p.String();
        p.Expect(':');
        p.Skip();
        // Noted before reading because String drops the quotes: a quoted 5 and a bare 5 both
        // become the text 5, and isString alone tells them apart.
        bool str = p.i < line.size() && line[p.i] == '"';
        r.fields[key] = str ? p.String() : p.Bare();
        r.isString[key] = str;
        p.Skip();
        if (p.i < line.size() && line[p.i] == ',') {
            ++p.i;
            continue;
        }
        p.Expect('}');
        return r;
    }
}

} // namespace

std::vector<TraceRecord> ReadTrace(const std::string &path) {
    std::vector<TraceRecord> out;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(ParseLine(line));
    }
    return out;
}

std::vector<TraceRecord> TraceCalls(const std::vector<TraceRecord> &all, const std::string &call) {
    std::vector<TraceRecord> out;
    for (const auto &r : all)
        if (r["call"] == call) out.push_back(r);
    return out;
}

std::string TraceThisProgram(const char *prefix) {
    static std::string path; // for the removal at exit
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkstemp overwrites the six X's in place, so pattern holds the real name afterwards.
    int fd = ::mkstemp(&pattern[0]);
    if (fd < 0) return "";
    ::close(fd);
    path = pattern;
    ::setenv("OS2_TRACE", path.c_str(), 1);
    // The lambda captures nothing, so it needs the static path. That string was constructed before
    // this registration, so it is destroyed only after the handler has run.
    std::atexit([] { ::unlink(path.c_str()); });
    return path;
}

} // namespace vxtest
