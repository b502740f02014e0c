// The sweep of stale private unpack directories; see stale_dirs.h.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "stub/stale_dirs.h"

#include "stub/dir_lock.h"
#include "stub/dir_tree.h"
#include "support/pathutil.h"

#include <string.h>

namespace {

// Each question mark admits any character, so a match such as VXSFXREADME12 still has to pass
// IsPrivateDirName.
const char PRIVATE_DIR_PATTERN[] = "VXSFX????????";
const size_t PRIVATE_DIR_PREFIX_LENGTH = 5;
const size_t PRIVATE_DIR_NAME_LENGTH = 13;

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void RemoveIfStale(PCSZ tempDir, PCSZ name) {
    char dir[CCHMAXPATH];
    if (JoinPath(dir, sizeof dir, tempDir, name) != NO_ERROR) return;
    HFILE lock = 0;
    if (TakeStaleDirLock(dir, &lock) != NO_ERROR) return;
    RemoveDirTree(dir, DIR_LOCK_NAME); // its lock file goes last; the lock is held until the end
    DosClose(lock);
}

} // namespace

bool IsPrivateDirName(PCSZ name) {
    // The length is checked first, so the loop never reads past the terminator. Lower-case digits
    // fail: VXSFX0012ab9F is refused.
    if (strlen(name) != PRIVATE_DIR_NAME_LENGTH || strncmp(name, "VXSFX", PRIVATE_DIR_PREFIX_LENGTH) != 0)
        return false;
    for (size_t i = PRIVATE_DIR_PREFIX_LENGTH; i < PRIVATE_DIR_NAME_LENGTH; ++i) {
        if (!IsUpperHexDigit(name[i])) return false;
    }
    return true;
}

void RemoveStaleDirs(PCSZ tempDir) {
    char searchPattern[CCHMAXPATH];
    if (JoinPath(searchPattern, sizeof searchPattern, tempDir, PRIVATE_DIR_PATTERN) != NO_ERROR) return;
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ULONG rc = DosFindFirst(searchPattern, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0) {
        // The attribute given to DosFindFirst adds directories to the normal files rather than
        // excluding those, so the bit is tested on each entry. A directory that cannot be removed
        // does not stop the sweep.
        if ((found.attrFile & FILE_DIRECTORY) && IsPrivateDirName(found.achName)) RemoveIfStale(tempDir, found.achName);
        // count is both input and output, so it is set again before each DosFindNext.
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    DosFindClose(search);
}
