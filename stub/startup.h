// The process-wide values of start-up and the exit code the main function returns.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_WINWINDOWMGR
#include <os2.h>

// The stub's own executable, which is also the archive: "C:\DL\PKG.EXE".
extern char StubExePath[CCHMAXPATH];
// The first thread's anchor block, for the wait window's message loop.
extern HAB StubAnchorBlock;

// Fills StubExePath from the module name of the program itself; left empty on failure.
void QueryStubExePath();

// The value of the first of TMP, TEMP and TMPDIR that exists (empty counts), else "C:\".
// Points into the environment or to a constant; used exactly as found.
PCSZ ChooseTempDir();

// The process exit status for a result of the main function: a host status holds 0..255,
// so MBID_ERROR (0xFFFF) and anything else above 255 become 255.
int ExitCodeFor(ULONG result);

extern "C" {
// The bzip2 library's fatal-error hook: ends the process with 98, no message box.
[[noreturn]] void bz_internal_error(int errorCode);
}
