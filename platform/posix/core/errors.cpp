// errno to OS/2 error codes and back: one table each way for the whole layer.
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

// Only the codes the path resolver returns need a way back; what an OS/2 code would say that
// errno cannot lies in the nearest value.
const ErrnoMapping kErrorTable[] = {
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EACCES, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {ENOENT, ERROR_INVALID_DRIVE},
};

// Deliberate fallback of the way back: any other code the resolver may give (ERROR_NOT_ENOUGH_MEMORY,
// ERROR_WRITE_PROTECT, ERROR_GEN_FAILURE, ...) means that the name could not be looked up, and
// to a caller of the runtime's open such a name leads to no file.
constexpr int kErrnoOfOtherErrors = ENOENT;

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

int Os2ErrnoFromError(APIRET code) {
    for (const ErrnoMapping &m : kErrorTable) {
        if (m.code == code) return m.err;
    }
    return kErrnoOfOtherErrors;
}
