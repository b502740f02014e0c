// The current drive and each drive's current directory: DosSetDefaultDisk, DosQueryCurrentDisk,
// DosSetCurrentDir, DosQueryCurrentDir.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "host_names.h"
#include "resolve.h"
#include "trace.h"

#include <cstring>

extern "C" {

// Drive numbers count from 1 here and from 0 inside the layer: disk 3 (C:) is passed on as 2. The
// range is checked before the cast, so 0 never turns into drive -1.
APIRET APIENTRY DosSetDefaultDisk(ULONG disknum) {
    APIRET rc = disknum < 1 || disknum > kDriveCount ? ERROR_INVALID_DRIVE
                                                     : Os2SetCurrentDrive(static_cast<int>(disknum) - 1);
    TraceLine("DosSetDefaultDisk").Num("disk", disknum).Result(rc);
    return rc;
}

APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    if (pdisknum == nullptr || plogical == nullptr) return ERROR_INVALID_PARAMETER;
    *pdisknum = static_cast<ULONG>(Os2CurrentDrive()) + 1;
    *plogical = Os2MappedDriveBits();
    return NO_ERROR;
}

// Kept apart from DosSetCurrentDir so that each early return still passes through its one trace
// line.
static APIRET SetCurrentDir(PCSZ pszDir) {
    ResolvedPath path;
    APIRET rc = Os2ResolvePath(pszDir, LastComponent::MustBeDirectory, path);
    if (rc != NO_ERROR) return rc;
    // Entered under an alias, it could not be given back as a path (DosQueryCurrentDir).
    if (!Os2KeepsItsMeaningInAPath(path.components)) return ERROR_PATH_NOT_FOUND;
    return Os2SetDriveDirectory(path.drive, path.components, path.host);
}

APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir) {
    APIRET rc = SetCurrentDir(pszDir);
    TraceLine("DosSetCurrentDir").Str("path", pszDir).Result(rc);
    return rc;
}

APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
    if (pcbBuf == nullptr) return ERROR_INVALID_PARAMETER;
    // 0 asks for the current drive. A number out of range may give a meaningless value here, but
    // the test of disknum below comes first and keeps it from Os2DriveState.
    int drive = disknum == 0 ? Os2CurrentDrive() : static_cast<int>(disknum) - 1;
    std::string root;
    PathComponents dir;
    if (disknum > kDriveCount || !Os2DriveState(drive, root, dir)) return ERROR_INVALID_DRIVE;
    if (!Os2KeepsItsMeaningInAPath(dir)) return ERROR_PATH_NOT_FOUND; // a name no OS/2 path can give
    std::string text = Os2FormatPath(drive, dir).substr(3); // without "C:\"
    // Counts the terminating zero: "OS2\DLL" is 7 characters and needs 8 bytes.
    ULONG needed = static_cast<ULONG>(text.size() + 1);
    // A null buffer is a way to ask for the size. *pcbBuf holds the room on entry and the size
    // needed after this failure; on success it stays as the caller set it.
    if (pBuf == nullptr || *pcbBuf < needed) {
        *pcbBuf = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, text.c_str(), needed);
    return NO_ERROR;
}

} // extern "C"
