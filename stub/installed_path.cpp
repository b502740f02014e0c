// The profile lookup of the installed installer, and the test that VORNIX.EXE is there.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_WINSHELLDATA
#include <os2.h>

#include "stub/installed_path.h"
#include "support/errors.h"
#include "support/pathutil.h"

const char PROFILE_APPLICATION[] = "Vornix";
const char PROFILE_KEY[] = "Path";
const char INSTALLER_EXE[] = "VORNIX.EXE";

namespace {

// "C:\" is the shortest directory that counts: three characters and the terminator.
const ULONG MIN_ENTRY_LENGTH = 4;
const size_t JOINED_PATH_SIZE = 500;

} // namespace

ULONG QueryInstalledPath(char *directory, ULONG directoryLength) {
    ULONG length = PrfQueryProfileString(HINI_USERPROFILE, PROFILE_APPLICATION, PROFILE_KEY, "", directory,
                                         directoryLength);
    if (length < MIN_ENTRY_LENGTH) return SFXERR_NOT_REGISTERED;

    char exePath[JOINED_PATH_SIZE];
    ULONG rc = JoinPath(exePath, sizeof exePath, directory, INSTALLER_EXE);
    if (rc != NO_ERROR) return rc;
    FILESTATUS3 status;
    return DosQueryPathInfo(exePath, FIL_STANDARD, &status, sizeof status);
}
