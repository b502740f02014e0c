// The matcher: iterative, going back only to the last *, so no pattern takes long.
#include "name_pattern.h"

namespace vxa {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A character as names compare: ASCII letters in lower case, \ as /.
char Folded(char c) { return c == '\\' ? '/' : Lower(c); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Matches c against the set that starts at pattern[*p] just behind its '['; *p is moved behind
// the set's ']'. False in *closed when the set has no ']': the '[' is then an ordinary character.
bool InSet(const std::string &pattern, size_t *p, char c, bool *closed) {
    size_t i = *p;
    bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) i++;
    bool found = false;
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        char low = Folded(pattern[i]), high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = Folded(pattern[i + 2]);
            i += 3;
        } else {
            i++;
        }
        // A range is compared in both cases: [A-Z] holds 'q'.
        char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        if ((low <= c && c <= high) || (low <= upper && upper <= high)) found = true;
    }
    *closed = i < pattern.size();
    if (!*closed) return false;
    *p = i + 1;
    return found != negated;
}

// Whether pattern[*p] matches c; *p is moved behind what it used.
bool StepMatches(const std::string &pattern, size_t *p, char c) {
    char want = pattern[*p];
    if (want == '?') {
        ++*p;
        return true;
    }
    if (want == '[') {
        size_t q = *p + 1;
        bool closed = false;
        bool in = InSet(pattern, &q, c, &closed);
        if (closed) {
            *p = q;
            return in;
        }
    }
    ++*p;
    return Folded(want) == c;
}

bool WholeMatches(const std::string &pattern, const std::string &text) {
    size_t p = 0, t = 0;
    size_t starP = std::string::npos, starT = 0; // where the last * stood, and what it has taken
    while (t < text.size()) {
        char c = Folded(text[t]);
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        size_t next = p;
        if (p < pattern.size() && StepMatches(pattern, &next, c)) {
            p = next;
            t++;
            continue;
        }
        if (starP == std::string::npos) return false;
        p = starP; // the * takes one character more
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    return p == pattern.size();
}

} // namespace

std::string FoldCase(std::string name) {
    for (char &c : name) c = Lower(c);
    return name;
}

bool NameMatches(const std::string &pattern, const std::string &name) {
    std::string trimmed = pattern;
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
    for (size_t end = 0; end <= name.size(); end++)
        if ((end == name.size() || IsSeparator(name[end])) && WholeMatches(trimmed, name.substr(0, end)))
            return true;
    return false;
}

bool AnyComponentsMatch(const std::string &pattern, const std::string &name) {
    for (size_t start = 0; start < name.size(); start++)
        if ((start == 0 || IsSeparator(name[start - 1])) && NameMatches(pattern, name.substr(start))) return true;
    return false;
}

} // namespace vxa
