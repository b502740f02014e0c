// The installer launch: command line, library path, child session, termination queue.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSMISC
#define INCL_DOSQUEUES
#define INCL_DOSSESMGR
#include <os2.h>

#include "stub/launch.h"

#include "stub/installed_path.h"
#include "stub/startup.h"
#include "support/pathutil.h"

#include <string.h>

// Builds the installer's command line in a fixed buffer, starts it as a child session and blocks
// until that session has ended. LaunchInstaller passes one buffer and one end offset through
// AppendArgument for each piece, so the pieces land in call order. StartSessionAndWait then
// creates the termination queue before the start, because the start data names the queue that will
// receive the end notice.
const char TERMINATION_QUEUE_NAME[] = "\\queues\\vornix_stub.que";

namespace {

// The arguments after "-I ": "-S ", "-d<dir> " and the archive path, quoted when it has a blank.
bool AppendOptionsAndArchive(char *arguments, size_t *end, bool options, bool embedded) {
    // Once a piece does not fit, the && chain skips those after it, so a later, shorter piece
    // cannot close up behind a gap. The caller then starts nothing.
    bool fits = true;
    if (options) {
        if (embedded) fits = fits && AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, "-S ");
        char installed[CCHMAXPATH];
        memset(installed, 0, sizeof installed);
        if (QueryInstalledPath(installed, sizeof installed) == NO_ERROR) {
            fits = fits && AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, "-d") &&
                   AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, installed) &&
                   AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, " ");
        }
    }
    // Without the quotes, C:\MY DL\PKG.EXE would reach the installer as two arguments.
    if (strchr(StubExePath, ' ') != nullptr) {
        return fits && AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, "\"") &&
               AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, StubExePath) &&
               AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, "\"");
    }
    return fits && AppendArgument(arguments, LAUNCH_BUFFER_SIZE, end, StubExePath);
}

} // namespace

bool AppendArgument(char *buffer, size_t bufferSize, size_t *end, PCSZ text) {
    size_t length = strlen(text);
    // *end does not count the terminator, and >= keeps a byte for it: with 520 bytes and *end at
    // 3, a text of 516 characters fits and one of 517 does not. The first test keeps the unsigned
    // subtraction from wrapping.
    if (*end >= bufferSize || length >= bufferSize - *end) return false;
    memcpy(buffer + *end, text, length + 1);
    *end += length;
    return true;
}

ULONG LaunchInstaller(PCSZ installerDir, bool options, bool embedded) {
    char arguments[LAUNCH_BUFFER_SIZE];
    memset(arguments, 0, sizeof arguments);
    size_t end = 0;
    AppendArgument(arguments, sizeof arguments, &end, "-I ");

    char program[LAUNCH_BUFFER_SIZE];
    ULONG rc = JoinPath(program, sizeof program, installerDir, INSTALLER_EXE);
    if (rc != NO_ERROR) return rc;
    // Puts the installer's directory ahead of LIBPATH, so that the DLLs lying beside it are found
    // first. This has to come before the session starts.
    DosSetExtLIBPATH(installerDir, BEGIN_LIBPATH);

    // Without options the "-I " written above is dropped again, and the archive path becomes the
    // whole command line.
    if (!options) {
        end = 0;
        arguments[0] = '\0';
    }
    if (!AppendOptionsAndArchive(arguments, &end, options, embedded)) return ERROR_BUFFER_OVERFLOW;

    ULONG sessionId = 0;
    PID processId = 0;
    return StartSessionAndWait(program, arguments, SSF_CONTROL_VISIBLE, &sessionId, &processId);
}

ULONG StartSessionAndWait(PCSZ program, PCSZ arguments, USHORT control, PULONG sessionId, PPID processId) {
    HQUEUE queue = 0;
    // The queue name is the same in each run. While another process holds a queue of that name the
    // create fails, and no session is started.
    ULONG rc = DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, TERMINATION_QUEUE_NAME);
    if (rc != NO_ERROR) return rc;

    PID owner = 0;
    HQUEUE opened = 0;
    rc = DosOpenQueue(&owner, &opened, TERMINATION_QUEUE_NAME);
    if (rc != NO_ERROR) {
        DosCloseQueue(queue);
        return rc;
    }

    char failedModule[CCHMAXPATH];
    STARTDATA start;
    memset(&start, 0, sizeof start);
    start.Length = STARTDATA_LENGTH_FULL;
    // Only a child session reports its end to TermQ; with an independent one the read below would
    // wait for good.
    start.Related = SSF_RELATED_CHILD;
    start.FgBg = SSF_FGBG_BACK;
    start.TraceOpt = SSF_TRACEOPT_NONE;
    start.PgmTitle = const_cast<PSZ>(program);
    start.PgmName = const_cast<PSZ>(program);
    start.PgmInputs = reinterpret_cast<PBYTE>(const_cast<char *>(arguments));
    start.TermQ = reinterpret_cast<PBYTE>(const_cast<char *>(TERMINATION_QUEUE_NAME));
    start.InheritOpt = SSF_INHERTOPT_PARENT;
    start.SessionType = SSF_TYPE_DEFAULT;
    start.PgmControl = control;
    start.ObjectBuffer = failedModule;
    start.ObjectBuffLen = sizeof failedModule;

    rc = DosStartSession(&start, sessionId, processId);
    if (rc == NO_ERROR) {
        REQUESTDATA request = {owner, 0};
        ULONG size = 0;
        PVOID element = nullptr;
        BYTE priority = 0;
        // The arrival of the element is the signal. Its content, which carries the child's exit
        // code, is not looked at.
        DosReadQueue(queue, &request, &size, &element, 0, DCWW_WAIT, &priority, 0);
    }
    DosCloseQueue(queue);
    return rc;
}
