// Making the private unpack directory, holding it for the run, and removing it at the end,
// also when the process ends by exit() or by a signal (an exit-list routine).
#define INCL_DOSERRORS
#define INCL_DOSEXCEPTIONS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#include <os2.h>

#include "stub/private_dir.h"

#include "stub/dir_lock.h"
#include "stub/dir_tree.h"
#include "stub/stale_dirs.h"
#include "support/pathutil.h"

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

const int MAX_ATTEMPTS = 64;
const HFILE NO_LOCK = 0xFFFFFFFFu;

// The run's directory, read by whichever thread ends the run: the main thread at the end of
// the job, or the exit-list routine. The path is written before the flag is set.
char RunDir[CCHMAXPATH];
std::atomic<bool> RunDirMade{false};
std::atomic<HFILE> RunLock{NO_LOCK};
bool ExitRoutineAdded = false;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

ULONG DriveNumber(char letter) {
    if (letter >= 'a' && letter <= 'z') return ULONG(letter - 'a' + 1);
    if (letter >= 'A' && letter <= 'Z') return ULONG(letter - 'A' + 1);
    return 0;
}

// "C:TEMP" or "C:": below the current directory of drive C, as OS/2 reads such a path.
ULONG FullPathOnDrive(PCSZ tempDir, char *full) {
    ULONG drive = DriveNumber(tempDir[0]);
    if (drive == 0) return ERROR_INVALID_DRIVE;
    char current[CCHMAXPATH] = {tempDir[0], ':', '\\', '\0'};
    ULONG room = CCHMAXPATH - 3;
    ULONG rc = DosQueryCurrentDir(drive, reinterpret_cast<PBYTE>(current + 3), &room);
    if (rc != NO_ERROR) return rc;
    return JoinPath(full, CCHMAXPATH, current, tempDir + 2);
}

// The full path of tempDir: as given when it names a drive and a root, else completed from the
// current drive and directory. The launch later runs from inside the private directory, so a
// relative path would no longer name it.
ULONG FullPathOf(PCSZ tempDir, char *full) {
    if (tempDir[0] != '\0' && tempDir[1] == ':') {
        if (!IsSeparator(tempDir[2])) return FullPathOnDrive(tempDir, full);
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

void APIENTRY RemoveAtExit(ULONG) {
    RemovePrivateUnpackDir();
    DosExitList(EXLST_EXIT, nullptr);
}

// Without its lock the directory has no lock file either, and a later run leaves it alone.
void HoldAsTheRunsDir(PCSZ dir) {
    RunLock.store(NO_LOCK); // an earlier directory of this process keeps its lock as it is
    strcpy(RunDir, dir);
    RunDirMade.store(true);
    HFILE lock = NO_LOCK;
    if (TakeDirLock(dir, &lock) == NO_ERROR) RunLock.store(lock);
}

} // namespace

ULONG MakePrivateUnpackDir(PCSZ tempDir, char *dir) {
    char base[CCHMAXPATH];
    ULONG rc = FullPathOf(tempDir, base);
    // Before the directory exists, so that no way of ending the process can leave it.
    if (rc == NO_ERROR && !ExitRoutineAdded) ExitRoutineAdded = DosExitList(EXLST_ADD, RemoveAtExit) == NO_ERROR;
    ULONG seed = NameSeed();
    for (int attempt = 0; rc == NO_ERROR && attempt < MAX_ATTEMPTS; ++attempt) {
        char name[16];
        snprintf(name, sizeof name, "VXSFX%08lX", (unsigned long)(seed + ULONG(attempt) * 0x9E3779B9u));
        rc = JoinPath(dir, CCHMAXPATH, base, name);
        if (rc != NO_ERROR) break;
        // The directory and the note that it is this run's come together: a signal that ends
        // the run in between would leave a directory that nobody removes.
        ULONG nesting = 0;
        DosEnterMustComplete(&nesting);
        rc = DosCreateDir(dir, nullptr);
        if (rc == NO_ERROR) HoldAsTheRunsDir(dir);
        DosExitMustComplete(&nesting);
        if (rc == NO_ERROR) {
            // Only now: the layer makes a directory only where no one else can rename or replace
            // it, so an unsafe temporary directory is refused before anything in it is touched.
            RemoveStaleDirs(base);
            return NO_ERROR;
        }
        if (!Exists(dir)) break; // a real failure, not a name someone already holds
        rc = NO_ERROR;
    }
    if (rc == NO_ERROR) rc = ERROR_ACCESS_DENIED; // every name taken
    dir[0] = '\0';
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
}

void RemovePrivateUnpackDir() {
    if (!RunDirMade.load()) return;
    char parent[CCHMAXPATH];
    if (JoinPath(parent, sizeof parent, RunDir, "..") == NO_ERROR) ChangeDirectory(parent);
    RemoveDirTree(RunDir, DIR_LOCK_NAME);
    HFILE lock = RunLock.exchange(NO_LOCK);
    if (lock != NO_LOCK) DosClose(lock);
    RunDirMade.store(false);
}
