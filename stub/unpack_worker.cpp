// The unpack worker thread and its fallback search of neighbouring archives.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#define INCL_WINMESSAGEMGR
#include <os2.h>

#include "stub/unpack_worker.h"

#include "archive/entry_name.h"
#include "archive/vxarchive.h"
#include "stub/installed_path.h"
#include "stub/startup.h"
#include "stub/version_probe.h"
#include "stub/wait_window.h"
#include "support/errors.h"
#include "support/pathutil.h"

#include <stdint.h>
#include <string.h>

const char *const INSTALLER_FILES[INSTALLER_FILE_COUNT] = {"vornix.exe", "vxartl.dll", "vornix.hlp", "vornix.tmf",
                                                             "vornix.ini"};

namespace {

const char *const FALLBACK_PATTERNS[] = {"*.vxa", "vornix-*.exe"};
const ULONG START_DIR_SIZE = 264;
const ULONG FIND_BUFFER_SIZE = 286;

// The installer's files go into the target directory only: a defaultPath that leads out of it
// (rooted, a drive letter, "..") is refused as an unsafe entry name is, and nothing is written.
ULONG ExtractIntoTarget(VXArchive &archive) {
    if (!archive.findPackage(INSTALLER_PACKAGE)) return SFXERR_NO_PACKAGE;
    char prefix[sizeof archive.archiveHeader.defaultPath + 1];
    memcpy(prefix, archive.archiveHeader.defaultPath, sizeof archive.archiveHeader.defaultPath);
    prefix[sizeof archive.archiveHeader.defaultPath] = '\0';
    if (!VXEntryNameIsSafe(prefix)) return NO_ERROR;
    return archive.extractPackage(INSTALLER_PACKAGE);
}

} // namespace

ULONG ExtractInstaller(PCSZ archivePath, PCSZ targetDir) {
    VXArchive archive;
    ULONG result = archive.open(archivePath);
    if (result != NO_ERROR) return result;

    result = ChangeDirectory(targetDir);
    if (result == NO_ERROR) result = ExtractIntoTarget(archive);
    if (result == NO_ERROR) {
        VersionInfo version = {0, 0, 0, 0};
        result = ProbeExeVersion(INSTALLER_EXE, &version, nullptr);
        if (result != NO_ERROR) DeleteFiles(targetDir, INSTALLER_FILES, INSTALLER_FILE_COUNT);
    }
    archive.close();
    return result;
}

ULONG SearchAndUnpack(PCSZ directory, PCSZ pattern, PCSZ targetDir) {
    char path[CCHMAXPATH];
    alignas(8) char found[FIND_BUFFER_SIZE];
    FILEFINDBUF3 *entry = reinterpret_cast<FILEFINDBUF3 *>(found);

    HDIR search = HDIR_CREATE;
    ULONG count = 1;
    ULONG rc = JoinPath(path, sizeof path, directory, pattern);
    if (rc == NO_ERROR) rc = DosFindFirst(path, &search, FILE_NORMAL, found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0) {
        if (JoinPath(path, sizeof path, directory, entry->achName) == NO_ERROR &&
            ExtractInstaller(path, targetDir) == NO_ERROR) {
            DosFindClose(search);
            return NO_ERROR;
        }
        count = 1;
        rc = DosFindNext(search, found, sizeof found, &count);
    }
    DosFindClose(search);
    return rc == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : rc;
}

ULONG UnpackInstaller(PCSZ targetDir) {
    // First, because the extraction changes the current directory.
    char startDir[START_DIR_SIZE];
    bool haveStartDir = QueryCurrentPath(startDir) == NO_ERROR;

    ULONG result = ExtractInstaller(StubExePath, targetDir);
    if (result != SFXERR_NO_PACKAGE) return result;
    if (!haveStartDir) return ERROR_FILE_NOT_FOUND; // nowhere to search
    for (const char *pattern : FALLBACK_PATTERNS) {
        result = SearchAndUnpack(startDir, pattern, targetDir);
        if (result == NO_ERROR) break;
    }
    return result;
}

void APIENTRY UnpackWorker(ULONG_PTR arg) {
    ULONG result = UnpackInstaller(reinterpret_cast<PCSZ>(arg));
    WinPostMsg(ResultWindow, WM_USER, MPARAM(uintptr_t(result)), MPARAM(0));
}
