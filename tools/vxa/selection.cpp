// The packages and names a reading command picks, and the lists of names it reads.
#include "selection.h"

#include "archive/vxarchive.h"
#include "entries.h"
#include "messages.h"
#include "name_pattern.h"
#include "options.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace vxa {

namespace {

// More than every name an archive can hold (packages of 32767 names of 255 bytes), so a list
// that runs on is cut off.
const size_t MAX_NAME_LIST = 64u << 20;

} // namespace

// Appends to names only once the whole list has been read, so a failed read leaves names as it
// was. error must be empty on entry: the read loop takes any text in it as a reason to stop.
bool ReadNameList(const std::string &path, bool nulEnds, std::vector<std::string> *names, std::string *error) {
    bool standardInput = path == "-";
    int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    std::string data;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = strerror(errno);
        else if (data.size() + size_t(n) > MAX_NAME_LIST)
            *error = "list of names larger than " + std::to_string(MAX_NAME_LIST >> 20) + " MiB";
        if (n <= 0 || !error->empty()) {
            // Only end of input (n 0) is success; a failed read (n below 0) and a list over the
            // limit (n above 0, error set) both end here as false.
            ok = n == 0;
            break;
        }
        data.append(buffer, size_t(n));
    }
    if (!standardInput) ::close(fd);
    if (!ok) return false;
    char end = nulEnds ? '\0' : '\n';
    // The last name needs no terminator, and empty names are skipped: "a\n\nb" gives "a" and "b".
    for (size_t start = 0; start < data.size();) {
        size_t stop = data.find(end, start);
        if (stop == std::string::npos) stop = data.size();
        if (stop > start) names->push_back(data.substr(start, stop - start));
        start = stop + 1;
    }
    return true;
}

// Puts each wildcard in a bracket set of its own, so that it matches only itself: "a*b" becomes
// "a[*]b".
std::string LiteralPattern(const std::string &name) {
    std::string pattern;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[') pattern += std::string("[") + c + "]";
        else pattern += c;
    }
    return pattern;
}

// Must succeed before picks or reportUnused, which index used_ by pattern. patterns_ and shown_
// stay parallel: a name from a list is matched in its bracketed form but reported as it was read.
bool Selection::load(const Settings &settings) {
    file_ = settings.file;
    numbers_ = settings.numbers;
    patterns_ = shown_ = settings.patterns;
    for (const std::string &list : settings.nameLists) {
        std::vector<std::string> names;
        std::string error;
        if (!ReadNameList(list, settings.nullEnds, &names, &error)) {
            Complain(list == "-" ? "standard input" : list, error);
            return false;
        }
        for (const std::string &name : names) {
            patterns_.push_back(LiteralPattern(name));
            shown_.push_back(name);
        }
    }
    used_.assign(patterns_.size(), false);
    return true;
}

// Without numbers, what Packages gives; otherwise the packages in the order of the numbers, one
// asked for twice taken once. missing is added to, not reset.
std::vector<const VXPackHeader *> Selection::packages(VXArchive &archive, int *missing) const {
    std::vector<const VXPackHeader *> chosen;
    if (numbers_.empty()) chosen = Packages(archive);
    for (long n : numbers_) {
        const VXPackHeader *p = archive.findPackage(uint16_t(n));
        if (!p) {
            Complain(file_, "no package " + std::to_string(n));
            ++*missing;
        } else if (std::find(chosen.begin(), chosen.end(), p) == chosen.end()) {
            chosen.push_back(p);
        }
    }
    return chosen;
}

bool Selection::picks(const std::string &name) {
    bool picked = patterns_.empty();
    // No stop at the first match: every pattern that fits must be marked, or reportUnused would
    // name it as unmatched.
    for (size_t i = 0; i < patterns_.size(); i++)
        if (NameMatches(patterns_[i], name)) picked = used_[i] = true;
    return picked;
}

// The same answer as picks without marking any pattern used, so it can stop at the first match.
bool Selection::picked(const std::string &name) const {
    if (patterns_.empty()) return true;
    for (const std::string &pattern : patterns_)
        if (NameMatches(pattern, name)) return true;
    return false;
}

// Meaningful only after picks has been given the names, since that alone marks patterns used.
int Selection::reportUnused() const {
    int unused = 0;
    for (size_t i = 0; i < patterns_.size(); i++)
        if (!used_[i]) {
            Complain(file_ + ": " + shown_[i], "no entry matches");
            unused++;
        }
    return unused;
}

} // namespace vxa
