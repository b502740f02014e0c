// Aliases of host names that are no OS/2 names; see host_names.h.
#include "host_names.h"

#include "drives.h"
#include "syscalls.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

bool Os2IsPlainHostName(const std::string &name) {
    return name.find_first_of("\\:") == std::string::npos && (name.empty() || name[0] != kAliasMark);
}

bool Os2KeepsItsMeaningInAPath(const std::string &name) {
    return name.find('\\') == std::string::npos && (name.empty() || name[0] != kAliasMark);
}

bool Os2KeepsItsMeaningInAPath(const std::vector<std::string> &components) {
    for (const std::string &c : components)
        if (!Os2KeepsItsMeaningInAPath(c)) return false;
    return true;
}

std::string Os2AliasOf(ino_t ino) {
    char text[24];
    std::snprintf(text, sizeof text, "%c%" PRIXMAX, kAliasMark, static_cast<uintmax_t>(ino));
    return text;
}

bool Os2ParseAlias(const std::string &component, ino_t &ino) {
    if (component.size() < 2 || component.size() > 17 || component[0] != kAliasMark) return false;
    uintmax_t value = 0;
    for (size_t i = 1; i < component.size(); ++i) {
        char c = component[i];
        int digit = (c >= '0' && c <= '9') ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<uintmax_t>(digit);
    }
    ino = static_cast<ino_t>(value);
    return true;
}

namespace {

// The entry of dir that is ino; with byInode, only entries whose d_ino says so are looked at.
int ScanFor(const std::string &dir, ino_t ino, bool byInode, std::string &name) {
    const Os2Syscalls &sys = Os2SyscallTable();
    DIR *d = sys.opendir(dir.c_str());
    if (d == nullptr) return errno;
    int err = ENOENT;
    while (struct dirent *e = sys.readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (byInode && e->d_ino != ino) continue;
        struct stat st;
        if (sys.lstat(Os2JoinHostPath(dir, {e->d_name}).c_str(), &st) != 0 || st.st_ino != ino) continue;
        name = e->d_name;
        err = 0;
        break;
    }
    sys.closedir(d);
    return err;
}

} // namespace

// d_ino is the inode on most file systems, so it finds the entry at the cost of one lstat; where
// it is not (some overlays), every entry is looked at.
int Os2FindAliasedEntry(const std::string &dir, ino_t ino, std::string &name) {
    int err = ScanFor(dir, ino, true, name);
    return err == ENOENT ? ScanFor(dir, ino, false, name) : err;
}
