// The inputs of vxa create: the files of each package found on the host (links followed to
// files, whatever the format cannot hold left out with a warning, excluded names passed over)
// and the format's limits, every refusal named before the run stops.
#include "inputs.h"

#include "archive/records.h"
#include "limits.h"
#include "messages.h"
#include "name_pattern.h"
#include "selection.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vxa {

namespace {

void Refuse(Collected *c, const std::string &subject, const std::string &reason) {
    Complain(subject, reason);
    c->refusals++;
}

void LeaveOut(Collected *c, const std::string &subject, const std::string &reason) {
    Warn(subject, reason);
    c->leftOut++;
}

// A file or directory that cannot be read is an error, though the archive is written without it.
void LeaveOutUnreadable(Collected *c, const std::string &subject, int error) {
    Complain(subject, std::string("cannot be read (") + strerror(error) + "), left out");
    c->leftOut++;
    c->unreadable++;
}

// What a non-regular file is, for the warning that leaves it out.
std::string KindOf(const struct stat &st) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a directory";
    return "not a regular file";
}

// Whether a regular file (name, relative to the directory open as at) can be opened for reading;
// errno says why not.
bool Readable(int at, const char *name) {
    int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool Inside(const std::string &path, const std::string &top) {
    return path == top || (path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

// The directory name (relative to at) opened, and its names but . and .., sorted; null when it
// cannot be read (errno says why). Its files are then looked at relative to it, which saves
// walking the whole path again for each.
DIR *OpenSorted(int at, const char *name, std::vector<std::string> *names) {
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    DIR *d = fdopendir(fd);
    if (!d) {
        int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names->push_back(n);
    }
    std::sort(names->begin(), names->end());
    return d;
}

// A link followed: *st becomes what it names. False, after the warning, for a dangling link
// or a link to a directory; a link to a file outside the tree is named and stored as that file.
bool FollowLink(const std::string &path, const std::string &top, struct stat *st, Collected *c) {
    if (stat(path.c_str(), st) != 0) {
        LeaveOut(c, path, "dangling link, left out");
        return false;
    }
    if (S_ISDIR(st->st_mode)) {
        LeaveOut(c, path, "link to a directory, left out");
        return false;
    }
    if (S_ISREG(st->st_mode)) {
        char *target = realpath(path.c_str(), nullptr);
        if (target && !Inside(target, top))
            Warn(path, std::string("link to ") + target + ", outside the tree; stored as that file");
        free(target);
    }
    return true;
}

std::string DateText(time_t t) {
    struct tm tm;
    char text[32];
    if (!gmtime_r(&t, &tm) || !strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm)) return std::to_string(t);
    return text;
}

// The time an entry of a file gets: the rules' time, or its modification time no later than the
// rules' clamp; one the record cannot hold (before 1970, after 2106) is clamped with a warning.
uint32_t EntryTime(const std::string &path, time_t modified, const InputRules &rules) {
    if (rules.setTime) return rules.time;
    long long t = modified;
    if (rules.clampTime && t > (long long)rules.time) t = rules.time;
    long long held = std::min<long long>(std::max<long long>(t, 0), UINT32_MAX);
    if (held != t)
        Warn(path, "modification time " + DateText(modified) + " is " + (t < 0 ? "before 1970" : "after 2106") +
                       ", which an entry cannot hold; stored as " + DateText(time_t(held)));
    return uint32_t(held);
}

bool HasBackslash(const std::string &path, const std::string &name, Collected *c) {
    if (name.find('\\') == std::string::npos) return false;
    Refuse(c, path, "a backslash in a file name would read as a directory separator");
    return true;
}

bool Excluded(const InputRules &rules, const std::string &name) {
    for (const std::string &pattern : rules.excludes)
        if (AnyComponentsMatch(pattern, name)) return true;
    return false;
}

std::string Below(const std::string &directory, const std::string &name) {
    return directory.empty() ? name : directory + "\\" + name;
}

// A regular file (path, or relative to the directory open as at) stored under name, unless it
// cannot be read.
void AddFile(int at, const char *relative, const std::string &path, const std::string &name, const struct stat &st,
             const InputRules &rules, std::vector<InputFile> *files, Collected *c) {
    if (!Readable(at, relative)) {
        LeaveOutUnreadable(c, path, errno);
        return;
    }
    files->push_back({path, name, EntryTime(path, st.st_mtime, rules), uint64_t(st.st_size), st.st_dev, st.st_ino});
}

// Every regular file below dir, named below prefix (the directory's stored name) with
// backslashes. A link to a file is stored as that file; whatever else the format cannot hold
// (links to directories, which could also loop, dangling links, FIFOs, sockets, devices,
// unreadable files, empty directories) is named and left out; excluded names are passed over.
// dir is opened as relative to the directory open as at (or as a path with AT_FDCWD).
void CollectDirectory(int at, const char *relative, const std::string &dir, const std::string &prefix, bool top,
                      const std::string &topPath, const InputRules &rules, std::vector<InputFile> *files,
                      Collected *c) {
    std::vector<std::string> names;
    DIR *d = OpenSorted(at, relative, &names);
    if (!d) {
        LeaveOutUnreadable(c, dir, errno);
        return;
    }
    int here = dirfd(d);
    if (names.empty() && !top) LeaveOut(c, dir, "empty directory, left out (the archive holds files only)");
    for (const std::string &n : names) {
        std::string path = dir + "/" + n, name = Below(prefix, n);
        if (Excluded(rules, name)) continue;
        struct stat st;
        if (fstatat(here, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Refuse(c, path, strerror(errno));
            continue;
        }
        if (S_ISLNK(st.st_mode) && !FollowLink(path, topPath, &st, c)) continue;
        if (HasBackslash(path, n, c)) continue;
        if (S_ISDIR(st.st_mode)) CollectDirectory(here, n.c_str(), path, name, false, topPath, rules, files, c);
        else if (!S_ISREG(st.st_mode)) LeaveOut(c, path, KindOf(st) + ", left out");
        else AddFile(here, n.c_str(), path, name, st, rules, files, c);
    }
    closedir(d);
}

// One input: the host path and the stored name it takes (a file's whole name, the name its
// directory's files go below; "" for the root).
struct Input {
    std::string path, storedAs;
    bool listed; // from a list: a file keeps its path as its name
};

// A stored name from a path or prefix as given: components between '/' or '\' (either, for a
// prefix; only '/' for a host path), "" and "." passed over. False, with the reason, for a
// component ".." or a ':', which no extraction would take.
bool StoredPath(const std::string &given, bool backslashSeparates, std::string *stored, std::string *reason) {
    stored->clear();
    std::string part;
    for (size_t i = 0; i <= given.size(); i++) {
        bool separator = i == given.size() || given[i] == '/' || (backslashSeparates && given[i] == '\\');
        if (!separator) {
            part += given[i];
            continue;
        }
        if (part == "..") {
            *reason = "a \"..\" component cannot be stored";
            return false;
        }
        if (!part.empty() && part != ".") *stored = Below(*stored, part);
        part.clear();
    }
    if (stored->find(':') != std::string::npos) {
        *reason = "a ':' cannot be stored (no installer takes it)";
        return false;
    }
    return true;
}

// A word of the command line: PATH, or PATH=PREFIX split at its last '=' (so "a=b=" is the path
// "a=b" at the root). False after the refusal.
bool CommandLineInput(const std::string &word, Input *input, Collected *c) {
    size_t eq = word.rfind('=');
    input->path = eq == std::string::npos ? word : word.substr(0, eq);
    input->listed = false;
    std::string reason;
    if (eq != std::string::npos && !StoredPath(word.substr(eq + 1), true, &input->storedAs, &reason)) {
        Refuse(c, word, "PREFIX refused: " + reason);
        return false;
    }
    struct stat st;
    if (eq != std::string::npos && input->path.empty()) {
        Refuse(c, word, "no PATH before '=' (PATH=PREFIX)");
        return false;
    }
    if (eq != std::string::npos && stat(input->path.c_str(), &st) != 0 && stat(word.c_str(), &st) == 0) {
        Refuse(c, word, "read as PATH=PREFIX, and " + input->path + " is not there; for a file whose name holds '=', "
                            "put '=' behind it (" + word + "=)");
        return false;
    }
    return true;
}

// A path of a list, stored as the list gives it: relative, "./" and doubled '/' passed over.
bool ListedInput(const std::string &path, Input *input, Collected *c) {
    input->path = path;
    input->listed = true;
    std::string reason;
    if (!path.empty() && path[0] == '/') reason = "an absolute path in a list cannot be stored as it is";
    else if (path.find('\\') != std::string::npos) reason = "a backslash would read as a directory separator";
    if (reason.empty() && StoredPath(path, false, &input->storedAs, &reason)) return true;
    Refuse(c, path, reason + "; list paths relative to a directory, or name it as PATH=PREFIX");
    return false;
}

// The paths of a list file ("-": standard input), one a line or NUL-ended; empty ones skipped.
bool ReadList(const std::string &file, bool nullEnded, std::vector<std::string> *paths, Collected *c) {
    std::string error;
    if (ReadNameList(file, nullEnded, paths, &error)) return true;
    Refuse(c, file == "-" ? "standard input" : file, "cannot read the list: " + error);
    return false;
}

// The inputs of a package in order: its words with each list's paths where the list stood.
std::vector<Input> PackageInputs(const PackageArgument &package, const InputRules &rules, Collected *c) {
    std::vector<Input> inputs;
    size_t list = 0;
    for (size_t i = 0; i <= package.paths.size(); i++) {
        for (; list < package.lists.size() && package.lists[list].at == i; list++) {
            std::vector<std::string> paths;
            if (!ReadList(package.lists[list].file, rules.nullEnded, &paths, c)) continue;
            for (const std::string &path : paths) {
                Input input;
                if (ListedInput(path, &input, c)) inputs.push_back(input);
            }
        }
        Input input;
        if (i < package.paths.size() && CommandLineInput(package.paths[i], &input, c)) inputs.push_back(input);
    }
    return inputs;
}

void CollectInput(const Input &input, const InputRules &rules, std::vector<InputFile> *files, Collected *c) {
    const std::string &path = input.path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        Refuse(c, path, strerror(errno));
        return;
    }
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::string name = S_ISDIR(st.st_mode) || input.listed ? input.storedAs : Below(input.storedAs, base);
    if (!name.empty() && Excluded(rules, name)) return;
    if (S_ISDIR(st.st_mode)) {
        char *top = realpath(path.c_str(), nullptr);
        if (!top) {
            Refuse(c, path, strerror(errno));
            return;
        }
        std::vector<InputFile> found;
        CollectDirectory(AT_FDCWD, path.c_str(), path, name, true, top, rules, &found, c);
        free(top);
        std::sort(found.begin(), found.end(), [](const InputFile &a, const InputFile &b) { return a.name < b.name; });
        files->insert(files->end(), found.begin(), found.end());
    } else if (!S_ISREG(st.st_mode)) {
        LeaveOut(c, path, KindOf(st) + ", left out");
    } else if (!HasBackslash(path, base, c)) {
        if (name.empty()) Refuse(c, path, "a list path that names no file (\".\") for a file");
        else AddFile(AT_FDCWD, path.c_str(), path, name, st, rules, files, c);
    }
}

// A file named twice under one name (a list that names a directory and its files) is stored once.
void DropRepeats(std::vector<InputFile> *files) {
    std::set<std::pair<std::string, std::pair<dev_t, ino_t>>> seen;
    std::vector<InputFile> kept;
    for (const InputFile &f : *files)
        if (seen.insert({f.name, {f.device, f.inode}}).second) kept.push_back(f);
    files->swap(kept);
}

// The format's limits for one package, checked before anything is written: names fit their
// field, sizes and counts fit theirs, and names differ (without regard to case, as OS/2 file
// names do: a second file of the same name would overwrite the first when extracted), and no
// file's name is another's directory. Every name that breaks one is named.
void CheckEntries(const InputPackage &package, Collected *c) {
    const std::string in = " in package " + std::to_string(package.number);
    if (package.files.size() > MAX_FILES_PER_PACKAGE)
        Refuse(c, package.files[MAX_FILES_PER_PACKAGE].hostPath,
               "more than " + std::to_string(MAX_FILES_PER_PACKAGE) + " files" + in);
    std::vector<std::pair<std::string, const InputFile *>> folded;
    uint64_t packageSize = 0;
    bool packageTooLarge = false;
    for (const InputFile &f : package.files) {
        if (f.name.size() > MAX_ENTRY_NAME)
            Refuse(c, f.hostPath, "entry name longer than " + std::to_string(MAX_ENTRY_NAME) + " bytes");
        folded.push_back({FoldCase(f.name), &f});
        if (f.size > MAX_ENTRY_SIZE) { // named once, for itself
            Refuse(c, f.hostPath, "larger than 4 GB, which an entry cannot hold");
            continue;
        }
        packageSize += f.size;
        if (packageSize > MAX_PACKAGE_SIZE && !packageTooLarge) {
            Refuse(c, f.hostPath, "brings the files" + in + " over 4 GB, which a package cannot hold");
            packageTooLarge = true;
        }
    }
    std::stable_sort(folded.begin(), folded.end(),
                     [](const std::pair<std::string, const InputFile *> &a,
                        const std::pair<std::string, const InputFile *> &b) { return a.first < b.first; });
    for (size_t i = 1, first = 0; i < folded.size(); i++) {
        if (folded[i].first != folded[first].first) first = i;
        else
            Refuse(c, folded[i].second->hostPath,
                   "same entry name \"" + folded[i].second->name + "\" as " + folded[first].second->hostPath + in);
    }
    for (const auto &f : folded)
        for (size_t sep = f.first.find('\\'); sep != std::string::npos; sep = f.first.find('\\', sep + 1)) {
            auto file = std::lower_bound(folded.begin(), folded.end(), f.first.substr(0, sep),
                                         [](const std::pair<std::string, const InputFile *> &a,
                                            const std::string &b) { return a.first < b; });
            if (file != folded.end() && file->first == f.first.substr(0, sep)) {
                Refuse(c, f.second->hostPath,
                       "entry name \"" + f.second->name + "\" puts it below " + file->second->hostPath +
                           ", a file of the same name" + in);
                break;
            }
        }
}

} // namespace

void CollectPackage(InputPackage &package, const InputRules &rules, Collected *collected) {
    size_t refusalsBefore = collected->refusals;
    for (const Input &input : PackageInputs(package, rules, collected))
        CollectInput(input, rules, &package.files, collected);
    DropRepeats(&package.files);
    if (package.files.empty()) {
        // Named only when nothing else explains it.
        if (collected->refusals == refusalsBefore) {
            std::string first = !package.paths.empty() ? package.paths.front() : package.lists.front().file;
            Refuse(collected, first, "no files for package " + std::to_string(package.number));
        }
        return;
    }
    CheckEntries(package, collected);
}

void CheckArchiveSize(const std::vector<InputPackage> &packages, bool store, uint64_t extendedSize,
                      Collected *collected) {
    if (!store) return;
    uint64_t size = VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE + MAX_SCRIPT_COMP_SIZE + extendedSize +
                    uint64_t(packages.size()) * VX_PACK_HEADER_SIZE;
    for (const InputPackage &p : packages)
        for (const InputFile &f : p.files) {
            size += VX_FILE_HEADER_SIZE + f.size;
            if (size > MAX_ARCHIVE_SIZE) {
                Refuse(collected, f.hostPath, "brings the archive over 2 GB, which the format cannot hold");
                return;
            }
        }
}

bool ParseEntryTime(const std::string &text, uint32_t *time) {
    long long seconds = -1;
    if (text.size() > 1 && text[0] == '@') {
        if (text.size() > 12 || text.find_first_not_of("0123456789", 1) != std::string::npos) return false;
        seconds = strtoll(text.c_str() + 1, nullptr, 10);
    } else {
        struct tm tm = {};
        int used = 0;
        char separator = ' ';
        int fields = sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &used,
                            &separator, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &used);
        bool dateOnly = fields == 3 && size_t(used) == text.size();
        bool dateAndTime = fields == 7 && size_t(used) == text.size() && (separator == ' ' || separator == 'T');
        if (!dateOnly && !dateAndTime) return false;
        if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
            tm.tm_min > 59 || tm.tm_sec > 59)
            return false;
        int day = tm.tm_mday, month = tm.tm_mon;
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        seconds = timegm(&tm);
        if (tm.tm_mday != day || tm.tm_mon != month - 1) return false; // 31 February
    }
    if (seconds < 0 || seconds > (long long)UINT32_MAX) return false;
    *time = uint32_t(seconds);
    return true;
}

} // namespace vxa
