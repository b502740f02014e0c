// Start-up values: the stub's own path, the temporary directory, the exit code.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#define INCL_DOSMISC
#define INCL_DOSPROCESS
#define INCL_DOSMODULEMGR
#include <os2.h>

#include "stub/startup.h"

#include <stdlib.h>

// Supplies the process-wide values and the exit status that main works with; StubExePath has to be
// filled before unpacking and launching read it.
char StubExePath[CCHMAXPATH];
HAB StubAnchorBlock;

void QueryStubExePath() {
    PPIB process = nullptr;
    DosGetInfoBlocks(nullptr, &process);
    if (process == nullptr) return;
    // pib_hmte is the module handle of the executable itself, so no DLL's name can come back.
    DosQueryModuleName(process->pib_hmte, sizeof StubExePath, StubExePath);
}

PCSZ ChooseTempDir() {
    static const char *const names[] = {"TMP", "TEMP", "TMPDIR"};
    for (const char *name : names) {
        PCSZ value = nullptr;
        if (DosScanEnv(name, &value) == NO_ERROR && value != nullptr) return value;
    }
    return "C:\\";
}

// MBID_OK is 1, so a run whose message was confirmed exits with 1.
int ExitCodeFor(ULONG result) { return result > 255 ? 255 : int(result); }

extern "C" void bz_internal_error(int) { exit(98); }
