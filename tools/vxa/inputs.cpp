// The inputs of vxa create: the files of each package found on the host (links followed to
// files, whatever the format cannot hold left out with a warning) and the format's limits.
#include "inputs.h"

#include "archive/records.h"
#include "limits.h"
#include "messages.h"
#include "name_pattern.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxa {

namespace {

bool Fail(Failure *failure, const std::string &subject, const std::string &reason) {
    *failure = {subject, reason};
    return false;
}

// What a non-regular file is, for the warning that leaves it out.
std::string KindOf(const struct stat &st) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a directory";
    return "not a regular file";
}

// A regular file that cannot be opened for reading is left out with a warning.
bool Readable(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Warn(path, std::string("cannot be read (") + strerror(errno) + "), left out");
        return false;
    }
    ::close(fd);
    return true;
}

bool Inside(const std::string &path, const std::string &top) {
    return path == top || (path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

// The names in dir but . and .., sorted; false when it cannot be read.
bool SortedNames(const std::string &dir, std::vector<std::string> *names) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names->push_back(n);
    }
    closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

// A link followed: *st becomes what it names. False, after the warning, for a dangling link
// or a link to a directory; a link to a file outside the tree is named and stored as that file.
bool FollowLink(const std::string &path, const std::string &top, struct stat *st) {
    if (stat(path.c_str(), st) != 0) {
        Warn(path, "dangling link, left out");
        return false;
    }
    if (S_ISDIR(st->st_mode)) {
        Warn(path, "link to a directory, left out");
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

// Every regular file below dir, named relative to the top directory with backslashes. A link to
// a file is stored as that file; whatever else the format cannot hold (links to directories,
// which could also loop, dangling links, FIFOs, sockets, devices, unreadable files, empty
// directories) is named in a warning and left out.
bool CollectDirectory(const std::string &dir, const std::string &prefix, const std::string &top,
                      std::vector<InputFile> *files, Failure *failure) {
    std::vector<std::string> names;
    if (!SortedNames(dir, &names)) return Fail(failure, dir, strerror(errno));
    if (names.empty() && !prefix.empty()) // below the top directory
        Warn(dir, "empty directory, left out (the archive holds files only)");
    for (const std::string &n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return Fail(failure, path, strerror(errno));
        if (S_ISLNK(st.st_mode) && !FollowLink(path, top, &st)) continue;
        if (n.find('\\') != std::string::npos)
            return Fail(failure, path, "a backslash in a file name would read as a directory separator");
        if (S_ISDIR(st.st_mode)) {
            if (!CollectDirectory(path, prefix + n + "\\", top, files, failure)) return false;
        } else if (!S_ISREG(st.st_mode)) {
            Warn(path, KindOf(st) + ", left out");
        } else if (Readable(path)) {
            files->push_back({path, prefix + n, uint32_t(st.st_mtime), uint64_t(st.st_size), st.st_dev, st.st_ino});
        }
    }
    return true;
}

// The format's limits for one package, checked before anything is written: names fit their
// field, sizes and counts fit theirs, and names differ (without regard to case, as OS/2 file
// names do: a second file of the same name would overwrite the first when extracted).
bool CheckEntries(const InputPackage &package, Failure *failure) {
    const std::string in = " in package " + std::to_string(package.number);
    if (package.files.size() > MAX_FILES_PER_PACKAGE)
        return Fail(failure, package.files[MAX_FILES_PER_PACKAGE].hostPath,
                    "more than " + std::to_string(MAX_FILES_PER_PACKAGE) + " files" + in);
    std::vector<std::pair<std::string, const InputFile *>> folded;
    uint64_t packageSize = 0;
    for (const InputFile &f : package.files) {
        if (f.name.size() > MAX_ENTRY_NAME)
            return Fail(failure, f.hostPath, "entry name longer than " + std::to_string(MAX_ENTRY_NAME) + " bytes");
        if (f.size > MAX_ENTRY_SIZE) return Fail(failure, f.hostPath, "larger than 4 GB, which an entry cannot hold");
        packageSize += f.size;
        if (packageSize > MAX_PACKAGE_SIZE)
            return Fail(failure, f.hostPath, "brings the files" + in + " over 4 GB, which a package cannot hold");
        folded.push_back({FoldCase(f.name), &f});
    }
    std::stable_sort(folded.begin(), folded.end(),
                     [](const std::pair<std::string, const InputFile *> &a,
                        const std::pair<std::string, const InputFile *> &b) { return a.first < b.first; });
    for (size_t i = 1; i < folded.size(); i++)
        if (folded[i].first == folded[i - 1].first)
            return Fail(failure, folded[i].second->hostPath,
                        "same entry name \"" + folded[i].second->name + "\" as " + folded[i - 1].second->hostPath +
                            in);
    return true;
}

} // namespace

bool CollectPackage(InputPackage &package, Failure *failure) {
    for (const std::string &path : package.paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return Fail(failure, path, strerror(errno));
        if (S_ISDIR(st.st_mode)) {
            char *top = realpath(path.c_str(), nullptr);
            if (!top) return Fail(failure, path, strerror(errno));
            std::vector<InputFile> found;
            bool ok = CollectDirectory(path, "", top, &found, failure);
            free(top);
            if (!ok) return false;
            std::sort(found.begin(), found.end(),
                      [](const InputFile &a, const InputFile &b) { return a.name < b.name; });
            package.files.insert(package.files.end(), found.begin(), found.end());
        } else if (S_ISREG(st.st_mode)) {
            std::string base = path.substr(path.find_last_of('/') + 1);
            if (base.find('\\') != std::string::npos)
                return Fail(failure, path, "a backslash in a file name would read as a directory separator");
            if (Readable(path))
                package.files.push_back({path, base, uint32_t(st.st_mtime), uint64_t(st.st_size), st.st_dev, st.st_ino});
        } else {
            Warn(path, KindOf(st) + ", left out");
        }
    }
    if (package.files.empty())
        return Fail(failure, package.paths.front(), "no files for package " + std::to_string(package.number));
    return CheckEntries(package, failure);
}

bool CheckArchiveSize(const std::vector<InputPackage> &packages, bool store, uint64_t extendedSize,
                      Failure *failure) {
    if (!store) return true;
    uint64_t size = VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE + MAX_SCRIPT_COMP_SIZE + extendedSize +
                    uint64_t(packages.size()) * VX_PACK_HEADER_SIZE;
    for (const InputPackage &p : packages)
        for (const InputFile &f : p.files) {
            size += VX_FILE_HEADER_SIZE + f.size;
            if (size > MAX_ARCHIVE_SIZE)
                return Fail(failure, f.hostPath, "brings the archive over 2 GB, which the format cannot hold");
        }
    return true;
}

} // namespace vxa
