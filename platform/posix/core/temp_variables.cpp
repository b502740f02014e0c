// The OS/2 form of the host's temporary directory as TMP and TEMP; see temp_variables.h.
#define INCL_DOSFILEMGR
#include <os2.h>

#include "hostpath.h"
#include "layer_rules.h"
#include "temp_variables.h"

#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

// With TMPDIR unset, the host's own default.
const char kHostTempDir[] = "/tmp";

void Settle() {
    if (std::getenv("TMP") != nullptr || std::getenv("TEMP") != nullptr || std::getenv("TMPDIR") != nullptr) return;
    char canonical[PATH_MAX];
    if (::realpath(kHostTempDir, canonical) == nullptr) return;
    std::string os2Path;
    if (!HostPathToOs2(canonical, os2Path) || os2Path.size() > kMaxPathLength) return;
    ::setenv("TMP", os2Path.c_str(), 0);
    ::setenv("TEMP", os2Path.c_str(), 0);
}

} // namespace

void Os2SettleTempVariables() {
    static std::once_flag once;
    std::call_once(once, Settle);
}
