// Making and removing the private unpack directory.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#include <os2.h>

#include "stub/private_dir.h"

#include "support/pathutil.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

const int MAX_ATTEMPTS = 64;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The full path of tempDir: as given when it names a drive and a root, else completed from the
// current drive and directory. The launch later runs from inside the private directory, so a
// relative path would no longer name it.
ULONG FullPathOf(PCSZ tempDir, char *full) {
    if (tempDir[0] != '\0' && tempDir[1] == ':' && IsSeparator(tempDir[2])) {
        if (strlen(tempDir) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
        strcpy(full, tempDir);
        return NO_ERROR;
    }
    char current[CCHMAXPATH];
    ULONG rc = QueryCurrentPath(current);
    if (rc != NO_ERROR) return rc;
    if (IsSeparator(tempDir[0])) { // rooted on the current drive
        current[2] = '\0';
        return snprintf(full, CCHMAXPATH, "%s%s", current, tempDir) < CCHMAXPATH ? NO_ERROR
                                                                                  : ERROR_FILENAME_EXCED_RANGE;
    }
    return JoinPath(full, CCHMAXPATH, current, tempDir);
}

ULONG NameSeed() {
    PPIB process = nullptr;
    DosGetInfoBlocks(nullptr, &process);
    ULONG pid = process != nullptr ? process->pib_ulpid : 0;
    return ULONG(time(nullptr)) * 2654435761u ^ ULONG(clock()) ^ (pid << 16) ^ pid;
}

bool Exists(PCSZ path) {
    FILESTATUS3 status;
    return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR;
}

} // namespace

ULONG MakePrivateUnpackDir(PCSZ tempDir, char *dir) {
    char base[CCHMAXPATH];
    ULONG rc = FullPathOf(tempDir, base);
    ULONG seed = NameSeed();
    for (int attempt = 0; rc == NO_ERROR && attempt < MAX_ATTEMPTS; ++attempt) {
        char name[16];
        snprintf(name, sizeof name, "VXSFX%08lX", (unsigned long)(seed + ULONG(attempt) * 0x9E3779B9u));
        rc = JoinPath(dir, CCHMAXPATH, base, name);
        if (rc != NO_ERROR) break;
        rc = DosCreateDir(dir, nullptr);
        if (rc == NO_ERROR) return NO_ERROR;
        if (!Exists(dir)) break; // a real failure, not a name someone already holds
        rc = NO_ERROR;
    }
    if (rc == NO_ERROR) rc = ERROR_ACCESS_DENIED; // every name taken
    dir[0] = '\0';
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
}

void RemovePrivateUnpackDirIfEmpty(PCSZ dir) {
    char parent[CCHMAXPATH];
    if (JoinPath(parent, sizeof parent, dir, "..") == NO_ERROR) ChangeDirectory(parent);
    DosDeleteDir(dir);
}
