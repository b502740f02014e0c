// The resolver: OS/2 paths to host paths and back, with drive selection, "." and "..", and the
// case-insensitive lookup of each component (exact name first, then a scan of the directory).
#include "resolve.h"

#include "dir_names.h"
#include "errors.h"
#include "host_names.h"
#include "layer_rules.h"
#include "syscalls.h"

#include <cerrno>
#include <cstring>

namespace {

// Why a link's target cannot be reached: it passes through a file, links loop, a name on the way
// is too long, or the user may not search a directory on the way.
bool TargetUnreachable(int err) { return err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG || err == EACCES; }

// The stat of an entry. A link whose target cannot be reached is a link to nothing as one to a
// missing target is: ENOENT, its name still taken, so that it can be deleted like any link.
int StatEntry(const std::string &path, struct stat &st) {
    const Os2Syscalls &sys = Os2SyscallTable();
    if (sys.stat(path.c_str(), &st) == 0) return 0;
    int err = errno;
    struct stat own;
    if (TargetUnreachable(err) && sys.lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return ENOENT;
    return err;
}

// Finds name in dir: exact first, else the case-insensitive match (the smallest in byte order
// when there are several). Returns 0 with the name on disk, or an errno value. A match that is
// a link to nothing gives ENOENT with its name on disk: the name is taken all the same.
int LookUpEntry(const std::string &dir, const std::string &name, std::string &found, struct stat &st) {
    int err = StatEntry(Os2JoinHostPath(dir, {name}), st);
    if (err == 0) {
        found = name;
        return 0;
    }
    if (err != ENOENT) return err;
    struct stat own;
    if (Os2SyscallTable().lstat(Os2JoinHostPath(dir, {name}).c_str(), &own) == 0) {
        found = name; // a link to nothing of that very name: never another entry that folds alike
        return ENOENT;
    }
    std::string best;
    err = Os2FindFoldedName(dir, name, best); // kept names: a directory is not read per lookup
    if (err != 0) return err;
    found = best;
    return StatEntry(Os2JoinHostPath(dir, {best}), st);
}

// Splits the part after the drive into components on top of start, resolving "." and ".."
// by name.
APIRET ParseComponents(const char *p, PathComponents &components) {
    while (*p != '\0') {
        while (Os2IsSeparator(*p)) ++p;
        const char *end = p;
        while (*end != '\0' && !Os2IsSeparator(*end)) ++end;
        std::string part(p, static_cast<size_t>(end - p));
        p = end;
        if (part.empty() || part == ".") continue;
        if (part.size() > kMaxComponentLength) return ERROR_FILENAME_EXCED_RANGE;
        if (part == "..") {
            if (components.empty()) return ERROR_PATH_NOT_FOUND; // above the root
            components.pop_back();
            continue;
        }
        components.push_back(part);
    }
    return NO_ERROR;
}

// What the lookup of one component (err and st from LookUpEntry) means for the whole path:
// NO_ERROR to go on, else the path's error.
APIRET CheckComponent(int err, const struct stat &st, bool isLast, LastComponent last) {
    bool mustBeDirectory = !isLast || last == LastComponent::MustBeDirectory;
    if (err == 0) return mustBeDirectory && !S_ISDIR(st.st_mode) ? ERROR_PATH_NOT_FOUND : NO_ERROR;
    if (err != ENOENT) return Os2ErrorFromErrno(err, ERROR_PATH_NOT_FOUND);
    if (mustBeDirectory) return ERROR_PATH_NOT_FOUND;
    return last == LastComponent::MustExist ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

// A component in the alias form names the entry of dir that is that inode, and nothing else:
// never a name spelt so, never a case-insensitive match. Its stat is the target's, as for a name.
int LookUpAlias(const std::string &dir, ino_t ino, std::string &found, struct stat &st) {
    int err = Os2FindAliasedEntry(dir, ino, found);
    if (err != 0) return err;
    return StatEntry(Os2JoinHostPath(dir, {found}), st);
}

bool IsDirectory(const std::string &host) {
    struct stat st;
    return Os2SyscallTable().stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

APIRET Os2ResolvePath(const char *os2Path, LastComponent last, ResolvedPath &out) {
    if (os2Path == nullptr) return ERROR_INVALID_PARAMETER;
    if (std::strlen(os2Path) > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;
    if (*os2Path == '\0') return ERROR_PATH_NOT_FOUND;

    const char *p = os2Path;
    int drive;
    char letter = Os2FoldCase(p[0]);
    if (letter >= 'a' && letter <= 'z' && p[1] == ':') {
        drive = letter - 'a';
        p += 2;
    } else {
        drive = Os2CurrentDrive();
    }
    std::string root;
    PathComponents components;
    if (!Os2DriveState(drive, root, components)) return ERROR_INVALID_DRIVE;
    if (Os2IsSeparator(*p)) components.clear();
    APIRET rc = ParseComponents(p, components);
    if (rc != NO_ERROR) return rc;
    size_t os2Length = Os2FormatPath(drive, components).size();
    if (os2Length > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;

    // The root has no component to look up; only a directory asked for makes it looked at.
    bool directoryAsked = last == LastComponent::MustBeDirectory;
    if (components.empty() && directoryAsked && !IsDirectory(root)) return ERROR_PATH_NOT_FOUND;
    std::string host = root;
    for (size_t i = 0; i < components.size(); ++i) {
        std::string found;
        struct stat st {};
        ino_t alias = 0;
        bool isAlias = Os2ParseAlias(components[i], alias);
        // The alias mark begins no name the layer hands out: such a component is an alias or
        // nothing, never a new file whose name could not be given back.
        if (!isAlias && components[i][0] == kAliasMark) return ERROR_INVALID_NAME;
        int err = isAlias ? LookUpAlias(host, alias, found, st) : LookUpEntry(host, components[i], found, st);
        // No new file is made under an alias: one that leads nowhere is missing.
        LastComponent asked =
            isAlias && found.empty() && last == LastComponent::MayBeNew ? LastComponent::MustExist : last;
        rc = CheckComponent(err, st, i + 1 == components.size(), asked);
        if (rc != NO_ERROR) return rc;
        if (!found.empty()) components[i] = found; // a link to nothing too: a new file would meet it
        host = Os2JoinHostPath(host, {components[i]});
    }
    out.drive = drive;
    out.components = components;
    out.host = host;
    out.os2Length = os2Length;
    return NO_ERROR;
}

APIRET Os2PathToHost(const char *os2Path, LastComponent last, std::string &hostPath) {
    ResolvedPath resolved;
    APIRET rc = Os2ResolvePath(os2Path, last, resolved);
    if (rc == NO_ERROR) hostPath = resolved.host;
    return rc;
}

bool HostPathToOs2(const std::string &hostPath, std::string &os2Path) {
    int drive = 0;
    PathComponents rest;
    if (!Os2DriveOfHostPath(hostPath, drive, rest) || !Os2KeepsItsMeaningInAPath(rest)) return false;
    os2Path = Os2FormatPath(drive, rest);
    return true;
}
