// The environment and the extended library path: DosScanEnv, DosSetExtLIBPATH, DosQueryExtLIBPATH.
#define INCL_DOSMISC
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "layer_rules.h"
#include "temp_variables.h"
#include "trace.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Environment lookups go to the process environment itself, while the two library paths are
// strings held here and picked by flag. One mutex guards both strings. The length is checked when
// a path is set, because the query is told no buffer size and copies the whole text.
std::mutex gLibPathMutex;
std::string gBeginLibPath;
std::string gEndLibPath;

std::string *LibPathFor(ULONG flags) {
    if (flags == BEGIN_LIBPATH) return &gBeginLibPath;
    if (flags == END_LIBPATH) return &gEndLibPath;
    return nullptr;
}

// A null path empties the slot; a refused call leaves the stored text as it was.
APIRET SetLibPath(PCSZ path, ULONG flags) {
    std::string *slot = LibPathFor(flags);
    if (slot == nullptr) return ERROR_INVALID_PARAMETER;
    // Strictly shorter leaves room for the closing zero, so a caller's buffer of
    // kLibPathBufferSize bytes holds whatever the query copies.
    if (path != nullptr && std::strlen(path) >= kLibPathBufferSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gLibPathMutex);
    *slot = path != nullptr ? path : "";
    return NO_ERROR;
}

} // namespace

extern "C" {

APIRET APIENTRY DosScanEnv(PCSZ pszName, PCSZ *ppszValue) {
    if (pszName == nullptr || ppszValue == nullptr) return ERROR_INVALID_PARAMETER;
    Os2SettleTempVariables();
    // The caller gets a pointer into the environment, not a copy, so a later change to that
    // variable can invalidate it.
    const char *value = std::getenv(pszName);
    if (value == nullptr) return ERROR_ENVVAR_NOT_FOUND;
    *ppszValue = value;
    return NO_ERROR;
}

// The path is kept for the process as given, in OS/2 form; sessions hand it to their children.
APIRET APIENTRY DosSetExtLIBPATH(PCSZ pszExtLIBPATH, ULONG flags) {
    APIRET rc = SetLibPath(pszExtLIBPATH, flags);
    TraceLine("DosSetExtLIBPATH").Str("path", pszExtLIBPATH).Num("flags", flags).Result(rc);
    return rc;
}

APIRET APIENTRY DosQueryExtLIBPATH(PSZ pszExtLIBPATH, ULONG flags) {
    if (pszExtLIBPATH == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gLibPathMutex);
    const std::string *slot = LibPathFor(flags);
    if (slot == nullptr) return ERROR_INVALID_PARAMETER;
    std::memcpy(pszExtLIBPATH, slot->c_str(), slot->size() + 1);
    return NO_ERROR;
}

} // extern "C"
