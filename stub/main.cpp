// The stub's main function: set up PM, find our own path and the temporary directory, run the
// job, show its one message.
#define INCL_DOSFILEMGR
#define INCL_WIN
#include <os2.h>

#include "stub/selection.h"
#include "stub/startup.h"

#include <stdlib.h>

// The build-level signature, in a section of its own that the linker keeps.
__attribute__((used, retain, section(".bldlevel")))
static const char BUILD_LEVEL[] = "@#Vornix Project:" VX_VERSION "#@Vornix self-extracting archive EXE stub";

static const char ERROR_TITLE[] = "Vornix: Error";
static const ULONG ERROR_BOX_STYLE = MB_OK | MB_ERROR | MB_MOVEABLE;

int main(int, char **) {
    StubAnchorBlock = WinInitialize(0);
    WinCreateMsgQueue(StubAnchorBlock, 0); // kept for the life of the process
    QueryStubExePath();
    PCSZ tempDir = ChooseTempDir();

    char *message = SelectAndRunInstaller(tempDir);
    if (message == nullptr) return 0;
    ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, message, ERROR_TITLE, 1, ERROR_BOX_STYLE);
    free(message); // ours (from malloc); released so that leak checkers see a clean exit
    return ExitCodeFor(answer);
}
