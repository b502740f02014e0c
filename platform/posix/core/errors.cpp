// errno to OS/2 error codes: one table for the whole layer.
#include "errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct ErrnoMapping {
    int err;
    APIRET code;
};

const ErrnoMapping kErrnoTable[] = {
    {EPERM, ERROR_ACCESS_DENIED},
    {EACCES, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ENOTEMPTY, ERROR_ACCESS_DENIED}, // OS/2 refuses a non-empty directory this way
    {ELOOP, ERROR_ACCESS_DENIED},     // a symbolic link refused by O_NOFOLLOW
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EEXIST, ERROR_FILE_EXISTS},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_SEEK},
    {EIO, ERROR_GEN_FAILURE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOLCK, ERROR_SHARING_BUFFER_EXCEEDED}, // the system's lock table is full
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EINTR, ERROR_INTERRUPT},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};

} // namespace

APIRET Os2ErrorFromErrno(int err) {
    for (const ErrnoMapping &m : kErrnoTable) {
        if (m.err == err) return m.code;
    }
    // Deliberate fallback: say so, so that a missing table entry is noticed and added.
    std::fprintf(stderr, "os2: errno %d (%s) has no OS/2 code; reported as ERROR_GEN_FAILURE\n", err,
                 std::strerror(err));
    return ERROR_GEN_FAILURE;
}

APIRET Os2ErrorFromErrno(int err, APIRET whenMissing) {
    if (err == ENOENT) return whenMissing;
    return Os2ErrorFromErrno(err);
}
