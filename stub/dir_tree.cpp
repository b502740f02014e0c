// Tree removal on the file-system calls alone: search, delete, delete directory.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#include <os2.h>

#include "stub/dir_tree.h"

#include "support/pathutil.h"

namespace {

const int MAX_DEPTH = 16;
const int EMPTYING_ROUNDS = 5;
const ULONG EMPTYING_PAUSE_MS = 20;

ULONG RemoveAtDepth(PCSZ dir, int depth, ULONG *removed);

// "." and "..", which a search with FILE_DIRECTORY reports in every directory but a root: the
// directory itself and its parent, never entries of it.
bool IsSelfOrParent(PCSZ name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// Deletes what one search of dir finds, counting what went; failures are left to the
// DosDeleteDir that follows.
void RemoveEntries(PCSZ dir, int depth, ULONG *removed) {
    char searchPattern[CCHMAXPATH];
    if (JoinPath(searchPattern, sizeof searchPattern, dir, "*") != NO_ERROR) return;
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ULONG rc = DosFindFirst(searchPattern, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0) {
        char path[CCHMAXPATH];
        if (!IsSelfOrParent(found.achName) && JoinPath(path, sizeof path, dir, found.achName) == NO_ERROR) {
            ULONG gone = (found.attrFile & FILE_DIRECTORY) ? RemoveAtDepth(path, depth + 1, removed) : DosDelete(path);
            if (gone == NO_ERROR) ++*removed;
        }
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    DosFindClose(search);
}

ULONG RemoveAtDepth(PCSZ dir, int depth, ULONG *removed) {
    if (depth > MAX_DEPTH) return ERROR_ACCESS_DENIED;
    RemoveEntries(dir, depth, removed);
    return DosDeleteDir(dir);
}

} // namespace

// Another round comes after a pause, and goes on while rounds still find something to remove.
ULONG RemoveDirTree(PCSZ dir) {
    ULONG rc = NO_ERROR;
    for (int round = 0; round < EMPTYING_ROUNDS; ++round) {
        if (round > 0) DosSleep(EMPTYING_PAUSE_MS);
        ULONG removed = 0;
        rc = RemoveAtDepth(dir, 0, &removed);
        if (rc != ERROR_ACCESS_DENIED) break; // gone, or no directory at all
        if (round > 0 && removed == 0) break;  // what is left will not go
    }
    return rc;
}
