// Tree removal on the file-system calls alone: search, delete, delete directory, move, and the
// read-only attribute.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#include <os2.h>

#include "stub/dir_tree.h"

#include "support/pathutil.h"

#include <stdio.h>
#include <string.h>

namespace {

const int MAX_DEPTH = 16;
const int EMPTYING_ROUNDS = 5;
const ULONG EMPTYING_PAUSE_MS = 20;
const int PARK_ATTEMPTS = 64;
const size_t PARK_NAME_LENGTH = 12; // "VXRM" and eight hex digits
// Room for a separator and the longest name a search hands out for an entry whose own name
// would not fit the path (a '|' and up to 16 hex digits): a directory with a path no longer
// than this can name every entry it holds.
const size_t ALIAS_ROOM = 18;
const size_t MAX_WALKED_PATH = CCHMAXPATH - 1 - ALIAS_ROOM;

struct Removal {
    PCSZ top;      // the directory being removed
    PCSZ lastName; // its entry that goes last, or null
    ULONG removed; // entries gone in this round
    ULONG parked;  // directories moved up into top in this round
    ULONG nextPark;
};

void RemoveEntries(Removal &r, PCSZ dir, int depth);

// "." and "..", which a search with FILE_DIRECTORY reports in every directory but a root on
// OS/2: the directory itself and its parent, never entries of it.
bool IsSelfOrParent(PCSZ name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

bool Exists(PCSZ path) {
    FILESTATUS3 status;
    return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR;
}

// A read-only directory can be neither emptied nor moved.
void MakeWritable(PCSZ path, ULONG attributes) {
    if ((attributes & FILE_READONLY) == 0) return;
    FILESTATUS3 status;
    memset(&status, 0, sizeof status);
    status.attrFile = attributes & ~ULONG(FILE_READONLY | FILE_DIRECTORY);
    DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0);
}

// Moves the directory at path into the tree's top under a new name, where a later round
// removes it with a short path and from depth 1.
bool Park(Removal &r, PCSZ path) {
    for (int attempt = 0; attempt < PARK_ATTEMPTS; ++attempt) {
        char name[16], target[CCHMAXPATH];
        snprintf(name, sizeof name, "VXRM%08lX", (unsigned long)r.nextPark++);
        if (JoinPath(target, sizeof target, r.top, name) != NO_ERROR) return false;
        if (DosMove(path, target) == NO_ERROR) {
            ++r.parked;
            return true;
        }
        if (!Exists(target)) return false; // a real failure, not a name already there
    }
    return false;
}

// A directory is emptied and removed where it is while it is shallow and its path leaves room
// to name what it holds; otherwise it is moved up, and stays if it cannot be.
void RemoveSubdir(Removal &r, PCSZ path, ULONG attributes, int depth) {
    MakeWritable(path, attributes);
    bool parkingHelps = strlen(r.top) + 1 + PARK_NAME_LENGTH <= MAX_WALKED_PATH;
    if ((depth >= MAX_DEPTH || strlen(path) > MAX_WALKED_PATH) && parkingHelps && Park(r, path)) return;
    if (depth >= MAX_DEPTH) return;
    RemoveEntries(r, path, depth);
    if (DosDeleteDir(path) == NO_ERROR) ++r.removed;
}

// Deletes what one search of dir finds, counting what went; failures are left to the
// DosDeleteDir that follows.
void RemoveEntries(Removal &r, PCSZ dir, int depth) {
    char searchPattern[CCHMAXPATH];
    if (JoinPath(searchPattern, sizeof searchPattern, dir, "*") != NO_ERROR) return;
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ULONG rc = DosFindFirst(searchPattern, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0) {
        bool keptForLast = depth == 0 && r.lastName != nullptr && strcmp(found.achName, r.lastName) == 0 &&
                           (found.attrFile & FILE_DIRECTORY) == 0; // a directory of that name is no lock file
        char path[CCHMAXPATH];
        if (!IsSelfOrParent(found.achName) && !keptForLast &&
            JoinPath(path, sizeof path, dir, found.achName) == NO_ERROR) {
            if (found.attrFile & FILE_DIRECTORY) RemoveSubdir(r, path, found.attrFile, depth + 1);
            else if (DosDelete(path) == NO_ERROR) ++r.removed;
        }
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    DosFindClose(search);
}

// Whether dir holds nothing but lastName.
bool OnlyLastLeft(PCSZ dir, PCSZ lastName) {
    char searchPattern[CCHMAXPATH];
    if (JoinPath(searchPattern, sizeof searchPattern, dir, "*") != NO_ERROR) return false;
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    bool onlyLast = true;
    ULONG rc = DosFindFirst(searchPattern, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    while (onlyLast && rc == NO_ERROR && count != 0) {
        onlyLast = IsSelfOrParent(found.achName) || strcmp(found.achName, lastName) == 0;
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    DosFindClose(search);
    return onlyLast && (rc == NO_ERROR || rc == ERROR_NO_MORE_FILES);
}

// How dir's own parent lists it: 0 with its attributes, else ERROR_PATH_NOT_FOUND. A parent that
// cannot be listed (search permission only) leaves dir's own status to tell.
ULONG FindAsEntry(PCSZ dir, ULONG *attributes) {
    const char *slash = strrchr(dir, '\\');
    PCSZ name = slash != nullptr ? slash + 1 : dir;
    HDIR search = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ULONG rc = DosFindFirst(dir, &search, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0 && strcmp(found.achName, name) != 0) {
        count = 1;
        rc = DosFindNext(search, &found, sizeof found, &count);
    }
    DosFindClose(search);
    if (rc == ERROR_ACCESS_DENIED) {
        FILESTATUS3 status;
        rc = DosQueryPathInfo(dir, FIL_STANDARD, &status, sizeof status);
        found.attrFile = status.attrFile;
        count = 1;
    }
    if (rc != NO_ERROR || count == 0) return ERROR_PATH_NOT_FOUND;
    *attributes = found.attrFile;
    return NO_ERROR;
}

} // namespace

ULONG RemoveDirTree(PCSZ dir, PCSZ lastName) {
    ULONG attributes = 0;
    if (FindAsEntry(dir, &attributes) != NO_ERROR) return ERROR_PATH_NOT_FOUND;
    if ((attributes & FILE_DIRECTORY) == 0) return DosDelete(dir); // a link put in its place
    MakeWritable(dir, attributes);
    ULONG nextPark = 0;
    ULONG rc = NO_ERROR;
    for (int round = 0;;) {
        Removal r = {dir, lastName, 0, 0, nextPark};
        RemoveEntries(r, dir, 0);
        nextPark = r.nextPark;
        // What was moved up waits in dir: at once another round. Each move brings a directory
        // nearer the top, so this ends.
        if (r.parked > 0) continue;
        char last[CCHMAXPATH];
        bool lastLeft = lastName != nullptr && OnlyLastLeft(dir, lastName);
        if (lastLeft && JoinPath(last, sizeof last, dir, lastName) == NO_ERROR) DosDelete(last);
        rc = DosDeleteDir(dir);
        if (rc != ERROR_ACCESS_DENIED) return rc; // gone, or no directory at all
        if (++round >= EMPTYING_ROUNDS || (round > 1 && r.removed == 0)) return rc; // what is left will not go
        DosSleep(EMPTYING_PAUSE_MS);
    }
}
