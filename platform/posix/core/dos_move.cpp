// DosMove: a new name for a file or directory on the same drive; a name that exists is never
// replaced.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "dir_names.h"
#include "errors.h"
#include "resolve.h"
#include "syscalls.h"
#include "trace.h"

#include <cerrno>

extern "C" {

static APIRET Move(PCSZ pszOld, PCSZ pszNew) {
    ResolvedPath from, to;
    APIRET rc = Os2ResolvePath(pszOld, LastComponent::MustExist, from);
    if (rc == NO_ERROR) rc = Os2ResolvePath(pszNew, LastComponent::MayBeNew, to);
    if (rc != NO_ERROR) return rc;
    if (from.drive != to.drive) return ERROR_NOT_SAME_DEVICE;
    if (from.components.empty() || to.components.empty()) return ERROR_ACCESS_DENIED; // a root
    if (Os2SyscallTable().renameNoReplace(from.host.c_str(), to.host.c_str()) == 0) {
        Os2NoteNewName(to.host);
        return NO_ERROR;
    }
    return errno == EEXIST ? ERROR_ACCESS_DENIED : Os2ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
}

APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew) {
    APIRET rc = Move(pszOld, pszNew);
    TraceLine("DosMove").Str("old", pszOld).Str("new", pszNew).Result(rc);
    return rc;
}

} // extern "C"
