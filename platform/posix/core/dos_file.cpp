// Files and directories by name and by handle: DosOpen, DosRead, DosWrite, DosSetFilePtr,
// DosClose, DosDelete, DosQueryPathInfo, DosSetPathInfo, DosCreateDir, DosDeleteDir.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "dir_names.h"
#include "errors.h"
#include "fdio.h"
#include "filestatus.h"
#include "layer_rules.h"
#include "open_file.h"
#include "open_names.h"
#include "resolve.h"
#include "safe_dirs.h"
#include "syscalls.h"
#include "trace.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// Carries out OS/2 file calls on host descriptors. Calls that take a name resolve it to a host
// path first; calls that take a handle turn it back into the descriptor that DosOpen handed out.
// System calls go through a table, and errno is translated to an OS/2 code on failure. An open
// runs in a fixed order: access flags, a plan made from what stat finds, the open itself, then the
// initial size.
constexpr ULONG kAccessMask = 0x0007;

APIRET AccessFlags(ULONG openMode, int &flags) {
    // The low three bits alone choose the access, so share and other mode bits do not disturb the
    // switch; a value outside the three cases is refused.
    switch (openMode & kAccessMask) {
    case OPEN_ACCESS_READONLY: flags = O_RDONLY; break;
    case OPEN_ACCESS_WRITEONLY: flags = O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: flags = O_RDWR; break;
    default: return ERROR_INVALID_PARAMETER;
    }
    // Share modes are accepted; Linux cannot hold other programs to them.
    if (openMode & OPEN_FLAGS_NOINHERIT) flags |= O_CLOEXEC;
    return NO_ERROR;
}

// What DosOpen does with the file as it finds it: the open flags and the action reported.
APIRET PlanOpen(const std::string &host, ULONG openFlags, int &flags, ULONG &action) {
    // The low four bits rule an existing file, the next four a missing one: 0x12 splits into 0x02,
    // replace if it exists, and 0x10, create if it is new.
    ULONG ifExists = openFlags & 0x0F;
    ULONG ifNew = openFlags & 0xF0;
    struct stat st;
    // stat follows links, so a link to a regular file counts as an existing file and a link to a
    // directory is refused like the directory.
    if (Os2SyscallTable().stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        if (ifExists == OPEN_ACTION_OPEN_IF_EXISTS) {
            action = FILE_EXISTED;
            return NO_ERROR;
        }
        if ((flags & O_ACCMODE) == O_RDONLY) return ERROR_INVALID_PARAMETER; // emptying needs write access
        // O_NOFOLLOW asks that a name which is itself a link not be emptied through it; the plain
        // open above sets no such flag.
        flags |= O_TRUNC | O_NOFOLLOW;
        action = FILE_TRUNCATED;
        return NO_ERROR;
    }
    // ENOENT is the one failure that means there is nothing to open. A link to nothing also gives
    // it, and O_EXCL then stops the creation.
    if (errno != ENOENT) return Os2ErrorFromErrno(errno);
    if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_FILE_NOT_FOUND;
    // O_EXCL with O_NOFOLLOW: a link planted at the name is refused, never followed.
    flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    action = FILE_CREATED;
    return NO_ERROR;
}

bool ValidOpenFlags(ULONG openFlags) {
    ULONG ifExists = openFlags & 0x0F;
    ULONG ifNew = openFlags & 0xF0;
    // Bits above the low byte are refused, so PlanOpen can rely on the two action fields being the
    // whole value.
    return (openFlags & ~0xFFu) == 0 && ifExists <= OPEN_ACTION_REPLACE_IF_EXISTS &&
           (ifNew == OPEN_ACTION_FAIL_IF_NEW || ifNew == OPEN_ACTION_CREATE_IF_NEW);
}

// The entry itself goes, whatever it is but a directory: a link, also one to nothing, is
// removed and never followed.
APIRET DeleteFile(PCSZ pszFile) {
    ResolvedPath path;
    APIRET rc = Os2ResolvePath(pszFile, LastComponent::MayBeNew, path);
    if (rc != NO_ERROR) return rc;
    struct stat st;
    const Os2Syscalls &sys = Os2SyscallTable();
    if (sys.lstat(path.host.c_str(), &st) != 0) return Os2ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (sys.unlink(path.host.c_str()) != 0) return Os2ErrorFromErrno(errno);
    return NO_ERROR;
}

} // namespace

extern "C" {

static APIRET OpenFile(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                       ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2) {
    (void)ulAttribute; // no OS/2 attribute survives on Linux; new files are 0600
    (void)peaop2;
    if (pszFileName == nullptr || phf == nullptr || pulAction == nullptr || !ValidOpenFlags(fsOpenFlags))
        return ERROR_INVALID_PARAMETER;
    int flags = 0;
    APIRET rc = AccessFlags(fsOpenMode, flags);
    if (rc != NO_ERROR) return rc;
    ResolvedPath path;
    rc = Os2ResolvePath(pszFileName, LastComponent::MayBeNew, path);
    if (rc != NO_ERROR) return rc;
    ULONG action = 0;
    rc = PlanOpen(path.host, fsOpenFlags, flags, action);
    if (rc != NO_ERROR) return rc;

    const Os2Syscalls &sys = Os2SyscallTable();
    // A FIFO, a device or a socket is no file: refused with ERROR_ACCESS_DENIED, as a directory is.
    int fd = Os2OpenRegular(path.host.c_str(), flags, kNewFileMode);
    if (fd < 0) return Os2ErrorFromErrno(errno);
    if (action != FILE_EXISTED && cbFile > 0 && sys.ftruncate(fd, static_cast<off_t>(cbFile)) != 0) {
        rc = Os2ErrorFromErrno(errno);
        sys.close(fd);
        return rc;
    }
    Os2RememberOpenName(fd, path.host);
    *phf = static_cast<HFILE>(fd);
    *pulAction = action;
    return NO_ERROR;
}

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2) {
    APIRET rc = OpenFile(pszFileName, phf, pulAction, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, peaop2);
    TraceLine t("DosOpen");
    t.Str("path", pszFileName).Num("size", cbFile).Num("attributes", ulAttribute);
    t.Num("flags", fsOpenFlags).Num("mode", fsOpenMode);
    if (rc == NO_ERROR) t.Num("handle", *phf).Num("action", *pulAction);
    else t.Null("handle").Null("action");
    t.Result(rc);
    return rc;
}

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (pcbActual == nullptr || (pBuffer == nullptr && cbRead > 0)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    int fd = Os2FdOfHandle(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    ssize_t n = Os2ReadAll(fd, pBuffer, cbRead);
    // A result of 0 is no failure: the caller sees NO_ERROR with a count of zero.
    if (n < 0) return Os2ErrorFromErrno(errno);
    *pcbActual = static_cast<ULONG>(n);
    return NO_ERROR;
}

APIRET APIENTRY DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual) {
    if (pcbActual == nullptr || (pBuffer == nullptr && cbWrite > 0)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    int fd = Os2FdOfHandle(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    size_t written = 0;
    // The count is passed on before the error is looked at, so a write that fails partway can
    // still report what it managed.
    int err = Os2WriteAll(fd, pBuffer, cbWrite, written);
    *pcbActual = static_cast<ULONG>(written);
    return err == 0 ? NO_ERROR : Os2ErrorFromErrno(err);
}

APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
    int whence;
    switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return ERROR_INVALID_FUNCTION;
    }
    int fd = Os2FdOfHandle(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    const Os2Syscalls &sys = Os2SyscallTable();
    // The old position is needed to undo a seek that lands too far, and a descriptor that cannot
    // seek fails here before anything moves.
    off_t here = sys.lseek(fd, 0, SEEK_CUR);
    if (here < 0) return Os2ErrorFromErrno(errno);
    // ib is signed: from position 10, FILE_CURRENT with -20 would land at -10, which lseek refuses
    // with EINVAL and the caller sees as ERROR_NEGATIVE_SEEK.
    off_t pos = sys.lseek(fd, static_cast<off_t>(ib), whence);
    if (pos < 0) return errno == EINVAL ? ERROR_NEGATIVE_SEEK : Os2ErrorFromErrno(errno);
    // Position 4294967295 still fits; one byte more is undone and refused.
    if (pos > static_cast<off_t>(UINT32_MAX)) {
        sys.lseek(fd, here, SEEK_SET); // a 32-bit position cannot tell this place
        return ERROR_SEEK;
    }
    if (ibActual != nullptr) *ibActual = static_cast<ULONG>(pos);
    return NO_ERROR;
}

APIRET APIENTRY DosClose(HFILE hFile) {
    int fd = Os2FdOfHandle(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    Os2ForgetOpenName(fd); // before the number can be given out again
    // Linux has already released the descriptor when close reports EINTR, so this counts as
    // success; a second close could hit a number reused by another thread.
    if (Os2SyscallTable().close(fd) != 0 && errno != EINTR) return Os2ErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET APIENTRY DosDelete(PCSZ pszFile) {
    // The work sits in DeleteFile so that each of its early returns passes through the trace line.
    APIRET rc = DeleteFile(pszFile);
    TraceLine("DosDelete").Str("path", pszFile).Result(rc);
    return rc;
}

// The one level both path-information calls know, its buffer, and the existing path it is of.
static APIRET ResolveForPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                                 ResolvedPath &path) {
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (pInfoBuf == nullptr) return ERROR_INVALID_PARAMETER;
    if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    return Os2ResolvePath(pszPathName, LastComponent::MustExist, path);
}

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    ResolvedPath path;
    APIRET rc = ResolveForPathInfo(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf, path);
    if (rc != NO_ERROR) return rc;
    struct stat st;
    if (Os2SyscallTable().stat(path.host.c_str(), &st) != 0) return Os2ErrorFromErrno(errno);
    Os2FileStatusFromStat(st, *static_cast<FILESTATUS3 *>(pInfoBuf));
    return NO_ERROR;
}

// Only the read-only attribute is applied; dates and the other attributes have no Linux form
// here. A read-only file or directory loses the owner's write permission; a file that is not
// gets it back, and a directory that is not gets the owner's read, write and search permission,
// so that it can be emptied. Never through a link: a link is refused.
static APIRET SetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG flOptions) {
    (void)flOptions;
    ResolvedPath path;
    APIRET rc = ResolveForPathInfo(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf, path);
    if (rc != NO_ERROR) return rc;
    const Os2Syscalls &sys = Os2SyscallTable();
    struct stat st;
    if (sys.lstat(path.host.c_str(), &st) != 0) return Os2ErrorFromErrno(errno);
    if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    bool readOnly = (static_cast<const FILESTATUS3 *>(pInfoBuf)->attrFile & FILE_READONLY) != 0;
    mode_t mode = st.st_mode & 07777;
    if (readOnly) mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
    if (mode == (st.st_mode & 07777)) return NO_ERROR;
    return sys.chmodNoFollow(path.host.c_str(), mode) == 0 ? NO_ERROR : Os2ErrorFromErrno(errno);
}

APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                               ULONG flOptions) {
    APIRET rc = SetPathInfo(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf, flOptions);
    TraceLine t("DosSetPathInfo");
    t.Str("path", pszPathName).Num("level", ulInfoLevel);
    if (ulInfoLevel == FIL_STANDARD && pInfoBuf != nullptr && cbInfoBuf >= sizeof(FILESTATUS3))
        t.Num("attributes", static_cast<const FILESTATUS3 *>(pInfoBuf)->attrFile);
    else t.Null("attributes");
    t.Result(rc);
    return rc;
}

static APIRET CreateDir(PCSZ pszDirName, PEAOP2 peaop2) {
    (void)peaop2;
    ResolvedPath path;
    APIRET rc = Os2ResolvePath(pszDirName, LastComponent::MayBeNew, path);
    if (rc != NO_ERROR) return rc;
    if (path.components.empty()) return ERROR_ACCESS_DENIED; // the root
    // Only where no one else can rename it or put another in its place (safe_dirs.h).
    size_t slash = path.host.rfind('/');
    if (!Os2OnlyTheUserCanChange(slash == 0 ? "/" : path.host.substr(0, slash))) return ERROR_ACCESS_DENIED;
    if (Os2SyscallTable().mkdir(path.host.c_str(), kNewDirMode) != 0)
        return errno == EEXIST ? ERROR_ACCESS_DENIED : Os2ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
    Os2NoteNewName(path.host);
    return NO_ERROR;
}

APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2) {
    APIRET rc = CreateDir(pszDirName, peaop2);
    TraceLine("DosCreateDir").Str("path", pszDirName).Result(rc);
    return rc;
}

static APIRET DeleteDir(PCSZ pszDir) {
    ResolvedPath path;
    APIRET rc = Os2ResolvePath(pszDir, LastComponent::MustExist, path);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
    if (rc != NO_ERROR) return rc;
    if (path.components.empty()) return ERROR_ACCESS_DENIED; // the root
    // rmdir itself refuses what is no directory, a link to one too: ENOTDIR, ERROR_PATH_NOT_FOUND.
    if (Os2SyscallTable().rmdir(path.host.c_str()) != 0) return Os2ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
    return NO_ERROR;
}

APIRET APIENTRY DosDeleteDir(PCSZ pszDir) {
    APIRET rc = DeleteDir(pszDir);
    TraceLine("DosDeleteDir").Str("path", pszDir).Result(rc);
    return rc;
}

} // extern "C"
