// Tree removal on the file-system calls alone: search, delete, delete directory.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#include <os2.h>

#include "stub/dir_tree.h"

#include "support/pathutil.h"

namespace {

const int MAX_DEPTH = 16;
const int EMPTYING_ATTEMPTS = 5;
const ULONG EMPTYING_PAUSE_MS = 20;

ULONG RemoveAtDepth(PCSZ dir, int depth);

// Deletes what one search of dir finds; failures are left to the DosDeleteDir that follows.
void RemoveEntries(PCSZ dir, int depth) {
    char spec[CCHMAXPATH];
    if (JoinPath(spec, sizeof spec, dir, "*") != NO_ERROR) return;
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ULONG rc = DosFindFirst(spec, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0) {
        char path[CCHMAXPATH];
        if (JoinPath(path, sizeof path, dir, found.achName) == NO_ERROR) {
            if (found.attrFile & FILE_DIRECTORY) RemoveAtDepth(path, depth + 1);
            else DosDelete(path);
        }
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    DosFindClose(search);
}

ULONG RemoveAtDepth(PCSZ dir, int depth) {
    if (depth > MAX_DEPTH) return ERROR_ACCESS_DENIED;
    ULONG rc = NO_ERROR;
    for (int attempt = 0; attempt < EMPTYING_ATTEMPTS; ++attempt) {
        if (attempt > 0) DosSleep(EMPTYING_PAUSE_MS);
        RemoveEntries(dir, depth);
        rc = DosDeleteDir(dir);
        if (rc != ERROR_ACCESS_DENIED) break; // gone, or no directory at all
    }
    return rc;
}

} // namespace

ULONG RemoveDirTree(PCSZ dir) { return RemoveAtDepth(dir, 0); }
