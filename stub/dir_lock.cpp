// Lock files of the private unpack directories, on DosOpen and DosSetFileLocks.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "stub/dir_lock.h"

#include "support/pathutil.h"

const char DIR_LOCK_NAME[] = "VXSFX.LCK";

namespace {

const char NEW_LOCK_NAME[] = "VXSFX.NEW"; // the lock file until it is locked
const ULONG LOCK_OPEN_MODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
// The run's own lock is inherited by the installer, so that it holds while any process of the
// run lives, the stub's or the installer's (and what they start that keeps the handle); a
// stale directory's lock is the sweep's alone.
const ULONG RUN_LOCK_OPEN_MODE = LOCK_OPEN_MODE;
const ULONG STALE_LOCK_OPEN_MODE = LOCK_OPEN_MODE | OPEN_FLAGS_NOINHERIT;

// Opens path as openFlags and openMode say and takes its lock, exclusive and without waiting;
// on failure nothing stays open.
ULONG OpenLocked(PCSZ path, ULONG openFlags, ULONG openMode, HFILE *lock) {
    HFILE file = 0;
    ULONG action = 0;
    ULONG rc = DosOpen(path, &file, &action, 0, FILE_NORMAL, openFlags, openMode, nullptr);
    if (rc != NO_ERROR) return rc;
    FILELOCK range = {0, 1};
    rc = DosSetFileLocks(file, nullptr, &range, 0, 0);
    if (rc == NO_ERROR) *lock = file;
    else DosClose(file);
    return rc;
}

} // namespace

ULONG TakeDirLock(PCSZ dir, HFILE *lock) {
    char fresh[CCHMAXPATH], final[CCHMAXPATH];
    ULONG rc = JoinPath(fresh, sizeof fresh, dir, NEW_LOCK_NAME);
    if (rc == NO_ERROR) rc = JoinPath(final, sizeof final, dir, DIR_LOCK_NAME);
    if (rc != NO_ERROR) return rc;
    HFILE file = 0;
    rc = OpenLocked(fresh, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, RUN_LOCK_OPEN_MODE, &file);
    if (rc == NO_ERROR) {
        rc = DosMove(fresh, final);
        if (rc == NO_ERROR) {
            *lock = file;
            return NO_ERROR;
        }
        DosClose(file);
    }
    DosDelete(fresh); // made but not locked, or locked but not moved
    return rc;
}

ULONG TakeStaleDirLock(PCSZ dir, HFILE *lock) {
    char path[CCHMAXPATH];
    ULONG rc = JoinPath(path, sizeof path, dir, DIR_LOCK_NAME);
    if (rc != NO_ERROR) return rc;
    return OpenLocked(path, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, STALE_LOCK_OPEN_MODE, lock);
}
