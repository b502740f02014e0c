// DosSetFileLocks: byte ranges of open files, as Linux open-file-description record locks
// (F_OFD_SETLK). Such a lock belongs to its handle: it conflicts with a lock through any other
// handle, of this process or another, and holds until its own handle is closed, whatever other
// handles of the file do.
//
// A lock is granted only on a file that shows a directory to be the user's own: a regular
// file with one name, the effective user's, opened by DosOpen through a name that is no link,
// in a real directory of the user's own that nobody else may enter (bits 0700). A lock file
// that another user planted, linked in or swapped is so never locked, and a program that
// decides by a lock what to remove stays off every directory but the user's own.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "errors.h"
#include "fdio.h"
#include "open_names.h"
#include "syscalls.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateDirBits = 0700;
constexpr long kRetryNanoseconds = 10 * 1000 * 1000;

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool UsersPrivateDirectory(const std::string &dir) {
    struct stat st;
    return Os2SyscallTable().lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0777) == kPrivateDirBits;
}

// ERROR_ACCESS_DENIED unless the open file proves its directory the user's own (see above).
APIRET CheckLockable(int fd) {
    const Os2Syscalls &sys = Os2SyscallTable();
    struct stat open;
    if (sys.fstat(fd, &open) != 0) return Os2ErrorFromErrno(errno);
    if (!S_ISREG(open.st_mode) || open.st_uid != ::geteuid() || open.st_nlink != 1) return ERROR_ACCESS_DENIED;
    std::string name;
    if (!Os2OpenName(fd, name)) return ERROR_ACCESS_DENIED; // where its file lies is not known
    struct stat named;
    if (sys.lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || !SameFile(open, named))
        return ERROR_ACCESS_DENIED;
    size_t slash = name.rfind('/');
    std::string dir = slash == 0 ? "/" : name.substr(0, slash);
    return UsersPrivateDirectory(dir) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET SetRecordLock(int fd, const FILELOCK &range, short type) {
    struct flock record {};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = range.lOffset;
    record.l_len = range.lRange;
    if (Os2SyscallTable().lockRecord(fd, F_OFD_SETLK, &record) == 0) return NO_ERROR;
    return errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : Os2ErrorFromErrno(errno);
}

// Tries until the lock is had or timeout milliseconds have gone by; 0 tries once.
APIRET LockWithin(int fd, const FILELOCK &range, short type, ULONG timeout) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        APIRET rc = SetRecordLock(fd, range, type);
        if (rc != ERROR_LOCK_VIOLATION) return rc;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long waited = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= static_cast<long long>(timeout)) return rc;
        struct timespec pause = {0, kRetryNanoseconds};
        nanosleep(&pause, nullptr);
    }
}

bool ValidRange(const FILELOCK *range) { return range == nullptr || (range->lOffset >= 0 && range->lRange >= 0); }

// A record with a range of 0 asks for nothing.
bool Asks(const FILELOCK *range) { return range != nullptr && range->lRange > 0; }

} // namespace

extern "C" {

APIRET APIENTRY DosSetFileLocks(HFILE hFile, PFILELOCK pflUnlock, PFILELOCK pflLock, ULONG timeout, ULONG flags) {
    int fd = Os2FdOfHandle(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    if (!ValidRange(pflUnlock) || !ValidRange(pflLock) || (flags & ~ULONG(LOCK_SHARED | LOCK_ATOMIC)) != 0)
        return ERROR_INVALID_PARAMETER;
    if (Asks(pflUnlock)) {
        APIRET rc = SetRecordLock(fd, *pflUnlock, F_UNLCK);
        if (rc != NO_ERROR) return rc;
    }
    if (!Asks(pflLock)) return NO_ERROR;
    APIRET rc = CheckLockable(fd);
    if (rc != NO_ERROR) return rc;
    return LockWithin(fd, *pflLock, (flags & LOCK_SHARED) ? F_RDLCK : F_WRLCK, timeout);
}

} // extern "C"
