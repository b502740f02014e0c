// The wait window: a centred 600x80 frame with a static-text client, and an object window
// that the worker posts its result to.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#define INCL_DOSPROCESS
#define INCL_WIN
#include <os2.h>

#include "stub/wait_window.h"

#include "stub/startup.h"
#include "stub/unpack_worker.h"
#include "support/errors.h"

#include <stdint.h>

// The calling thread builds the windows, starts the worker and pumps messages, and the unpacking
// result comes back as one WM_USER whose mp1 carries the code. ResultWindow links the two threads:
// it must hold its handle before the worker starts, because the worker posts to it.
// UnpackWithWaitWindow needs StubAnchorBlock and a message queue to be set up on its thread
// beforehand.
HWND ResultWindow;

namespace {

const char WAIT_TEXT[] = "Please wait while Vornix unpacks itself...";
const char WAIT_FONT[] = "9.WarpSans Bold";
const ULONG BLACK = 0x000000;
const ULONG WHITE = 0xFFFFFF;
const LONG WINDOW_WIDTH = 600;
const LONG WINDOW_HEIGHT = 80;

HWND CreateWaitWindow() {
    ULONG frameFlags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &frameFlags, WC_STATIC, nullptr,
                                    SS_TEXT | DT_CENTER | DT_VCENTER, 0, 0, &client);

    ULONG foreground = BLACK;
    ULONG background = WHITE;
    WinSetPresParam(client, PP_FOREGROUNDCOLOR, sizeof foreground, &foreground);
    WinSetPresParam(client, PP_BACKGROUNDCOLOR, sizeof background, &background);
    // The size includes the terminating zero, so the font name is stored as a complete string.
    WinSetPresParam(client, PP_FONTNAMESIZE, sizeof WAIT_FONT, const_cast<char *>(WAIT_FONT));
    WinSetWindowText(client, WAIT_TEXT);

    LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    // The frame was created without WS_VISIBLE, so it first appears here, with its text and
    // colours already set. Positions count from the lower left corner: a 1024x768 screen gives
    // (212, 344).
    WinSetWindowPos(frame, HWND_TOP, (screenWidth - WINDOW_WIDTH) / 2, (screenHeight - WINDOW_HEIGHT) / 2,
                    WINDOW_WIDTH, WINDOW_HEIGHT, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    return frame;
}

// Services the queue until the result message has been received and dispatched.
ULONG WaitForResult() {
    ULONG result = SFXERR_UNPACK_INCOMPLETE;
    QMSG message;
    while (WinGetMsg(StubAnchorBlock, &message, 0, 0, 0)) {
        bool finished = false;
        // Both fields are tested, since WM_USER is an application-defined number that other
        // windows may use with another meaning.
        if (message.hwnd == ResultWindow && message.msg == WM_USER) {
            result = ULONG(uintptr_t(message.mp1));
            finished = true;
        }
        WinDispatchMsg(StubAnchorBlock, &message);
        if (finished) break;
    }
    return result;
}

} // namespace

ULONG UnpackWithWaitWindow(PCSZ targetDir) {
    HWND frame = CreateWaitWindow();
    // A child of HWND_OBJECT is never displayed; the button class merely supplies a ready window
    // procedure for a handle that can receive posts.
    ResultWindow = WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);

    ULONG result = SFXERR_UNPACK_INCOMPLETE;
    if (ResultWindow != 0) {
        TID worker = 0;
        // The thread gets the caller's pointer, not a copy, so the string must stay valid while
        // the worker uses it.
        ULONG rc = DosCreateThread(&worker, UnpackWorker, ULONG_PTR(targetDir), 0, WORKER_STACK_SIZE);
        // Without a worker no message would ever come.
        result = rc != NO_ERROR ? rc : WaitForResult();
        WinDestroyWindow(ResultWindow);
    }
    WinDestroyWindow(frame);
    return result;
}
