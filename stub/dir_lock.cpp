// Lock files of the private unpack directories, on DosOpen and DosSetFileLocks.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "stub/dir_lock.h"

#include "support/pathutil.h"

const char DIR_LOCK_NAME[] = "VXSFX.LCK";

namespace {

const char NEW_LOCK_NAME[] = "VXSFX.NEW"; // the lock file until it is locked
const ULONG LOCK_OPEN_MODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT;

ULONG LockWhole(HFILE file) {
    FILELOCK range = {0, 1};
    return DosSetFileLocks(file, nullptr, &range, 0, 0); // exclusive, no waiting
}

} // namespace

ULONG TakeDirLock(PCSZ dir, HFILE *lock) {
    char fresh[CCHMAXPATH], final[CCHMAXPATH];
    ULONG rc = JoinPath(fresh, sizeof fresh, dir, NEW_LOCK_NAME);
    if (rc == NO_ERROR) rc = JoinPath(final, sizeof final, dir, DIR_LOCK_NAME);
    if (rc != NO_ERROR) return rc;
    HFILE file = 0;
    ULONG action = 0;
    rc = DosOpen(fresh, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                 LOCK_OPEN_MODE, nullptr);
    if (rc != NO_ERROR) return rc;
    rc = LockWhole(file);
    if (rc == NO_ERROR) rc = DosMove(fresh, final);
    if (rc == NO_ERROR) {
        *lock = file;
        return NO_ERROR;
    }
    DosClose(file);
    DosDelete(fresh);
    return rc;
}

ULONG TakeStaleDirLock(PCSZ dir, HFILE *lock) {
    char path[CCHMAXPATH];
    ULONG rc = JoinPath(path, sizeof path, dir, DIR_LOCK_NAME);
    if (rc != NO_ERROR) return rc;
    HFILE file = 0;
    ULONG action = 0;
    rc = DosOpen(path, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                 LOCK_OPEN_MODE, nullptr);
    if (rc != NO_ERROR) return rc;
    rc = LockWhole(file);
    if (rc == NO_ERROR) {
        *lock = file;
        return NO_ERROR;
    }
    DosClose(file);
    return rc;
}
