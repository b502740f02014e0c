// Directory search: DosFindFirst, DosFindNext, DosFindClose. A search reads the whole
// directory at once and hands out its matches in case-insensitive name order, each under a name
// that leads back to it.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "errors.h"
#include "filestatus.h"
#include "host_names.h"
#include "layer_rules.h"
#include "resolve.h"
#include "syscalls.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr size_t kFixedEntrySize = offsetof(FILEFINDBUF3, achName);
constexpr HDIR kFirstCreatedHandle = 0x100;

struct FoundEntry {
    std::string name;
    struct stat st;
};

struct Search {
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

std::mutex gSearchMutex;
std::map<HDIR, Search> gSearches;
HDIR gNextHandle = kFirstCreatedHandle;

// '*' matches any run of bytes, '?' any one byte, other bytes match without regard to case.
bool MatchesPattern(const char *pattern, const char *name) {
    const char *starPattern = nullptr;
    const char *starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern != '\0' && Os2FoldCase(*pattern) == Os2FoldCase(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Splits "D:\DIR\*.VXA" into the directory part ("D:\DIR\", "D:" or "") and the pattern.
void SplitSpec(const char *fileSpec, std::string &dir, std::string &pattern) {
    size_t length = std::strlen(fileSpec);
    size_t cut = (length >= 2 && fileSpec[1] == ':') ? 2 : 0;
    for (size_t i = 0; i < length; ++i) {
        if (Os2IsSeparator(fileSpec[i])) cut = i + 1;
    }
    dir.assign(fileSpec, cut);
    pattern.assign(fileSpec + cut);
    if (pattern == "*.*") pattern = "*"; // as OS/2 reads it: every name, with or without a dot
}

// Whether a search hands out the entry at path, and as what. Every entry is handed out, so that
// whatever a directory holds can be removed: a directory only when asked for, and a real one
// only: a symbolic link is an entry of its own and never a directory, so that nothing that walks
// a tree descends through one. A link to a regular file shows that file's size, dates and
// read-only bit; any other link, a pipe, a socket or a device is a plain file of its own, size 0
// (DosOpen refuses what is no regular file, so nothing ever waits on one). ino is the entry's own.
bool Describe(const std::string &path, ULONG attributeMask, struct stat &st, ino_t &ino) {
    const Os2Syscalls &sys = Os2SyscallTable();
    if (sys.lstat(path.c_str(), &st) != 0) return false;
    ino = st.st_ino;
    if (S_ISDIR(st.st_mode)) return (attributeMask & FILE_DIRECTORY) != 0;
    if (S_ISREG(st.st_mode)) return true;
    struct stat target;
    if (S_ISLNK(st.st_mode) && sys.stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        st = target;
        return true;
    }
    st.st_mode = S_IFREG | (st.st_mode & 07777);
    st.st_size = 0;
    st.st_blocks = 0;
    return true;
}

// Whether an entry is handed out under its own name: when that is an OS/2 name and the entry's
// full OS/2 path fits. Any other is handed out under its alias (host_names.h), which always
// leads back to it.
bool HandedOutAsItIs(const char *hostName, size_t dirOs2Length) {
    size_t separator = dirOs2Length > 3 ? 1 : 0; // "C:\" ends in one already
    return Os2IsPlainHostName(hostName) && dirOs2Length + separator + std::strlen(hostName) <= kMaxPathLength;
}

APIRET CollectMatches(const ResolvedPath &dir, const std::string &pattern, ULONG attributeMask,
                      std::vector<FoundEntry> &out) {
    const Os2Syscalls &sys = Os2SyscallTable();
    DIR *d = sys.opendir(dir.host.c_str());
    if (d == nullptr) return Os2ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
    while (struct dirent *e = sys.readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool asItIs = HandedOutAsItIs(e->d_name, dir.os2Length);
        if (asItIs && !MatchesPattern(pattern.c_str(), e->d_name)) continue;
        FoundEntry entry;
        ino_t ino = 0;
        if (!Describe(Os2JoinHostPath(dir.host, {e->d_name}), attributeMask, entry.st, ino)) continue;
        entry.name = asItIs ? std::string(e->d_name) : Os2AliasOf(ino);
        if (asItIs || MatchesPattern(pattern.c_str(), entry.name.c_str())) out.push_back(entry);
    }
    sys.closedir(d);
    std::sort(out.begin(), out.end(), [](const FoundEntry &a, const FoundEntry &b) {
        int order = Os2CompareNames(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return NO_ERROR;
}

APIRET StartSearch(PCSZ fileSpec, ULONG attributeMask, Search &search) {
    if (std::strlen(fileSpec) > kMaxPathLength) return ERROR_FILENAME_EXCED_RANGE;
    std::string dir, pattern;
    SplitSpec(fileSpec, dir, pattern);
    if (pattern.size() > kMaxComponentLength) return ERROR_FILENAME_EXCED_RANGE;
    if (pattern.empty()) return ERROR_NO_MORE_FILES;
    ResolvedPath path;
    APIRET rc = Os2ResolvePath(dir.empty() ? "." : dir.c_str(), LastComponent::MustBeDirectory, path);
    if (rc != NO_ERROR) return rc;
    return CollectMatches(path, pattern, attributeMask, search.entries);
}

// Copies entries into the caller's buffer: the fixed part, cchName and the name with its zero,
// each entry starting on a 4-byte boundary. The first entry must fit.
APIRET FillBuffer(Search &search, PVOID buffer, ULONG size, PULONG count) {
    ULONG wanted = *count;
    *count = 0;
    if (search.next >= search.entries.size()) return ERROR_NO_MORE_FILES;
    char *out = static_cast<char *>(buffer);
    size_t offset = 0;
    FILEFINDBUF3 *previous = nullptr;
    while (*count < wanted && search.next < search.entries.size()) {
        const FoundEntry &entry = search.entries[search.next];
        size_t entrySize = kFixedEntrySize + entry.name.size() + 1;
        if (offset + entrySize > size) break;
        FILEFINDBUF3 record;
        std::memset(&record, 0, sizeof record);
        FILESTATUS3 status;
        Os2FileStatusFromStat(entry.st, status);
        record.fdateCreation = status.fdateCreation;
        record.ftimeCreation = status.ftimeCreation;
        record.fdateLastAccess = status.fdateLastAccess;
        record.ftimeLastAccess = status.ftimeLastAccess;
        record.fdateLastWrite = status.fdateLastWrite;
        record.ftimeLastWrite = status.ftimeLastWrite;
        record.cbFile = status.cbFile;
        record.cbFileAlloc = status.cbFileAlloc;
        record.attrFile = status.attrFile;
        record.cchName = static_cast<UCHAR>(entry.name.size());
        std::memcpy(record.achName, entry.name.c_str(), entry.name.size() + 1);
        if (previous != nullptr) {
            ULONG link = static_cast<ULONG>(out + offset - reinterpret_cast<char *>(previous));
            std::memcpy(&previous->oNextEntryOffset, &link, sizeof link);
        }
        std::memcpy(out + offset, &record, entrySize);
        previous = reinterpret_cast<FILEFINDBUF3 *>(out + offset);
        offset += (entrySize + 3) & ~static_cast<size_t>(3);
        ++search.next;
        ++*count;
    }
    return *count > 0 ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
}

bool ValidFindArguments(PVOID buffer, PULONG count, ULONG infoLevel, APIRET &rc) {
    rc = NO_ERROR;
    if (infoLevel != FIL_STANDARD) rc = ERROR_INVALID_LEVEL;
    else if (buffer == nullptr || count == nullptr || *count == 0) rc = ERROR_INVALID_PARAMETER;
    return rc == NO_ERROR;
}

} // namespace

extern "C" {

APIRET APIENTRY DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                             PULONG pcFileNames, ULONG ulInfoLevel) {
    APIRET rc;
    if (!ValidFindArguments(pfindbuf, pcFileNames, ulInfoLevel, rc)) return rc;
    if (pszFileSpec == nullptr || phdir == nullptr) return ERROR_INVALID_PARAMETER;
    Search search;
    rc = StartSearch(pszFileSpec, flAttribute, search);
    if (rc == NO_ERROR) rc = FillBuffer(search, pfindbuf, cbBuf, pcFileNames);
    else *pcFileNames = 0;
    std::lock_guard<std::mutex> lock(gSearchMutex);
    HDIR handle = *phdir;
    if (handle != HDIR_CREATE && handle != HDIR_SYSTEM && gSearches.count(handle) == 0) return ERROR_INVALID_HANDLE;
    if (handle != HDIR_CREATE) gSearches.erase(handle); // an old search on this handle ends here
    if (rc != NO_ERROR) return rc;
    if (handle == HDIR_CREATE) handle = gNextHandle++;
    gSearches[handle] = std::move(search);
    *phdir = handle;
    return NO_ERROR;
}

APIRET APIENTRY DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
    APIRET rc;
    if (!ValidFindArguments(pfindbuf, pcFilenames, FIL_STANDARD, rc)) return rc;
    std::lock_guard<std::mutex> lock(gSearchMutex);
    auto it = gSearches.find(hDir);
    if (it == gSearches.end()) return ERROR_INVALID_HANDLE;
    return FillBuffer(it->second, pfindbuf, cbfindbuf, pcFilenames);
}

APIRET APIENTRY DosFindClose(HDIR hDir) {
    std::lock_guard<std::mutex> lock(gSearchMutex);
    return gSearches.erase(hDir) > 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

} // extern "C"
