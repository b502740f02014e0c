// The safe-path rule; see safe_dirs.h.
#include "safe_dirs.h"

#include "syscalls.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool OwnedByUserOrRoot(const struct stat &st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// Others may change a directory they can write to, unless it is sticky: then only the owner of
// an entry can rename or remove it.
bool SafeDirectory(const struct stat &st) {
    if (!S_ISDIR(st.st_mode) || !OwnedByUserOrRoot(st)) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Every directory from an absolute path without links up to "/".
bool RealChainIsSafe(std::string path) {
    const Os2Syscalls &sys = Os2SyscallTable();
    for (;;) {
        struct stat st;
        if (sys.lstat(path.c_str(), &st) != 0 || !SafeDirectory(st)) return false;
        if (path == "/") return true;
        size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool ChainIsSafe(const std::string &dir) {
    char real[PATH_MAX];
    return ::realpath(dir.c_str(), real) != nullptr && RealChainIsSafe(real);
}

} // namespace

// Each prefix of the path as given: where it is a link, the link must be the user's or root's and
// the directory holding it safe; the directory it leads to is checked with the rest.
bool Os2OnlyTheUserCanChange(const std::string &dir) {
    if (dir.empty() || dir[0] != '/') return false;
    const Os2Syscalls &sys = Os2SyscallTable();
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        std::string prefix = dir.substr(0, end);
        struct stat st;
        if (sys.lstat(prefix.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            size_t slash = prefix.rfind('/');
            if (!OwnedByUserOrRoot(st) || !ChainIsSafe(slash == 0 ? "/" : prefix.substr(0, slash))) return false;
        }
        if (end == std::string::npos) break;
    }
    return ChainIsSafe(dir);
}
