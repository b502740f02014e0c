// The user profile's lines: parsing, lookup, and edits that keep every other line byte for byte.
#include "profile_text.h"

#include <cstddef>
#include <vector>

namespace os2profile {
namespace {

enum class LineKind { Other, Application, Entry };

// One line of the file: its bytes without the line end, the end ("\n", "\r\n" or "" on a
// last line without one), and for headers and entries the decoded name.
struct Line {
    std::string text;
    std::string end;
    LineKind kind = LineKind::Other;
    std::string name; // application name or key
};

bool IsBlank(const std::string &text) {
    for (char c : text) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

void Classify(Line &line) {
    const std::string &t = line.text;
    if (IsBlank(t) || t[0] == ';') return;
    if (t[0] == '[') {
        size_t close = t.find(']');
        line.kind = LineKind::Application;
        line.name = DecodeText(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return;
    line.kind = LineKind::Entry;
    line.name = DecodeText(t.substr(0, eq));
}

std::vector<Line> SplitLines(const std::string &profile) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < profile.size()) {
        size_t lf = profile.find('\n', start);
        Line line;
        if (lf == std::string::npos) {
            line.text = profile.substr(start);
            start = profile.size();
        } else {
            size_t textEnd = (lf > start && profile[lf - 1] == '\r') ? lf - 1 : lf;
            line.text = profile.substr(start, textEnd - start);
            line.end = profile.substr(textEnd, lf + 1 - textEnd);
            start = lf + 1;
        }
        Classify(line);
        lines.push_back(line);
    }
    return lines;
}

std::string JoinLines(const std::vector<Line> &lines) {
    std::string out;
    for (const Line &line : lines) out += line.text + line.end;
    return out;
}

// New lines follow the file's own line end, LF when it has none yet.
std::string LineEndOf(const std::vector<Line> &lines) {
    for (const Line &line : lines) {
        if (!line.end.empty()) return line.end;
    }
    return "\n";
}

// For each line, whether it is an entry of app.
std::vector<bool> EntriesOf(const std::vector<Line> &lines, const std::string &app) {
    std::vector<bool> inApp(lines.size(), false);
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Application) inside = lines[i].name == app;
        else if (lines[i].kind == LineKind::Entry) inApp[i] = inside;
    }
    return inApp;
}

std::string EntryLine(const std::string &key, const std::string &value) {
    return EncodeText(key, TextRole::Key) + "=" + EncodeText(value, TextRole::Value);
}

// Inserts a new line after index at (at == lines.size() appends), giving the line before it
// a line end when the file ended without one.
void InsertLine(std::vector<Line> &lines, size_t at, const std::string &text, const std::string &end) {
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = end;
    Line line;
    line.text = text;
    line.end = end;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

// Where a new key of app goes: after the last entry of its first section, or after its
// header. lines.size() + 1 when the profile has no such application.
size_t InsertionPoint(const std::vector<Line> &lines, const std::string &app) {
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Application && lines[i].name == app) {
            header = i;
            break;
        }
    }
    if (header == lines.size()) return lines.size() + 1;
    size_t at = header + 1;
    for (size_t i = header + 1; i < lines.size() && lines[i].kind != LineKind::Application; ++i) {
        if (lines[i].kind == LineKind::Entry) at = i + 1;
    }
    return at;
}

void SetKey(std::vector<Line> &lines, const std::string &app, const std::string &key, const std::string &value,
            bool &changed) {
    std::vector<bool> inApp = EntriesOf(lines, app);
    std::vector<Line> out;
    bool done = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!inApp[i] || lines[i].name != key) {
            out.push_back(lines[i]);
            continue;
        }
        if (done) { // a later duplicate would resurface once the first is deleted
            changed = true;
            continue;
        }
        Line line = lines[i];
        std::string text = EntryLine(key, value);
        if (DecodeText(line.text.substr(line.text.find('=') + 1)) != value) {
            line.text = text;
            changed = true;
        }
        out.push_back(line);
        done = true;
    }
    lines.swap(out);
    if (done) return;

    std::string end = LineEndOf(lines);
    size_t at = InsertionPoint(lines, app);
    if (at > lines.size()) {
        InsertLine(lines, lines.size(), "[" + EncodeText(app, TextRole::Application) + "]", end);
        at = lines.size();
    }
    InsertLine(lines, at, EntryLine(key, value), end);
    changed = true;
}

// Removes the entries of app that match key (all of them when key is null); then removes
// the application's header lines when it has no entries left.
void DeleteEntries(std::vector<Line> &lines, const std::string &app, const std::string *key, bool &changed) {
    std::vector<bool> inApp = EntriesOf(lines, app);
    std::vector<Line> kept;
    bool removed = false;
    bool entriesLeft = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (inApp[i] && (key == nullptr || lines[i].name == *key)) {
            removed = true;
            continue;
        }
        if (inApp[i]) entriesLeft = true;
        kept.push_back(lines[i]);
    }
    if (!removed && key != nullptr) return;

    std::vector<Line> out;
    for (const Line &line : kept) {
        bool header = line.kind == LineKind::Application && line.name == app;
        if (header && !entriesLeft) {
            removed = true;
            continue;
        }
        out.push_back(line);
    }
    lines.swap(out);
    changed = changed || removed;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes that a line's syntax would misread. A key starting with '[' or ';' would read as a
// header or a comment, so that first byte is escaped too.
bool MustEscape(unsigned char c, TextRole role, bool first) {
    if (c < 0x20 || c == '%') return true;
    if (role == TextRole::Key) return c == '=' || (first && (c == '[' || c == ';'));
    if (role == TextRole::Application) return c == ']';
    return false;
}

} // namespace

std::string EncodeText(const std::string &text, TextRole role) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (MustEscape(c, role, i == 0)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DecodeText(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool FindValue(const std::string &profile, const std::string &app, const std::string &key, std::string &value) {
    std::vector<Line> lines = SplitLines(profile);
    std::vector<bool> inApp = EntriesOf(lines, app);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (inApp[i] && lines[i].name == key) {
            value = DecodeText(lines[i].text.substr(lines[i].text.find('=') + 1));
            return true;
        }
    }
    return false;
}

std::string ApplyEdit(const std::string &profile, const ProfileEdit &edit, bool &changed) {
    changed = false;
    std::vector<Line> lines = SplitLines(profile);
    if (edit.key != nullptr && edit.value != nullptr) SetKey(lines, edit.app, *edit.key, *edit.value, changed);
    else DeleteEntries(lines, edit.app, edit.key, changed);
    return changed ? JoinLines(lines) : profile;
}

} // namespace os2profile
