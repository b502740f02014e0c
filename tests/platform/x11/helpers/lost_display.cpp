// A program whose display goes away under it. It shows the wait window (mode "window") or a
// message box (mode "box") on $DISPLAY, tells the test on standard output, and goes on while
// the test ends the X server: the layer must carry on headless and never hang.
//   window: a worker posts the result once the test writes a line to standard input; the
//           program then makes another window and shows a message box, headless.
//   box:    the message box must return once its display is gone.
//   start:  the display never answers: the program starts headless, shows its window and box.
#define INCL_WIN
#define INCL_DOS
#include <os2.h>

#include "platform/pm/core/pm_inspect.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#ifdef __SANITIZE_THREAD__
// The thread left waiting for a display that never answers wrote libXau's file name buffer
// before it blocked on the socket; libXau frees that buffer at exit, and ThreadSanitizer takes
// the two for a race.
extern "C" const char *__tsan_default_suppressions() { return "race:XauFileName\n"; }
#endif

namespace {

HWND gResultWindow = NULLHANDLE;

void Say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Waits for the test's line, then reports as the unpack worker does.
void Worker() {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
    WinPostMsg(gResultWindow, WM_USER, reinterpret_cast<MPARAM>(7), nullptr);
}

ULONG ShowErrorBox(const char *text) {
    return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, "Vornix: Error", 1, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// Shows an error box, then says its answer and the backend in use after it.
void SayBoxAnswer(const char *text) {
    ULONG button = ShowErrorBox(text);
    Say("box " + std::to_string(button) + " " + PmBackendName());
}

HWND ShowWaitWindow() {
    ULONG flags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flags, WC_STATIC, nullptr,
                                    SS_TEXT | DT_CENTER | DT_VCENTER, NULLHANDLE, 0, &client);
    WinSetWindowText(client, "Please wait while Vornix unpacks itself...");
    WinSetWindowPos(frame, HWND_TOP, 212, 344, 600, 80, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    return frame;
}

int RunWindow(HAB hab) {
    HWND frame = ShowWaitWindow();
    gResultWindow = WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_BOTTOM, 0,
                                    nullptr, nullptr);
    if (frame == NULLHANDLE || gResultWindow == NULLHANDLE) return 2;
    std::thread worker(Worker);
    Say(std::string("shown ") + PmBackendName());
    QMSG qmsg{};
    unsigned long result = 0;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        bool done = qmsg.hwnd == gResultWindow && qmsg.msg == WM_USER;
        if (done) result = reinterpret_cast<unsigned long>(qmsg.mp1);
        WinDispatchMsg(hab, &qmsg);
        if (done) break;
    }
    worker.join();
    Say("result " + std::to_string(result));
    WinDestroyWindow(frame);
    HWND again = ShowWaitWindow();
    Say(std::string("window ") + (again != NULLHANDLE ? "made" : "refused"));
    SayBoxAnswer("after the display");
    return 0;
}

int RunBox() {
    Say(std::string("box shown ") + PmBackendName());
    SayBoxAnswer("the display goes away");
    return 0;
}

int RunStart() {
    Say(std::string("started ") + PmBackendName());
    Say(std::string("window ") + (ShowWaitWindow() != NULLHANDLE ? "made" : "refused"));
    Say("box " + std::to_string(ShowErrorBox("no display")));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    HAB hab = WinInitialize(0);
    if (WinCreateMsgQueue(hab, 0) == NULLHANDLE) return 3;
    std::string mode = argc > 1 ? argv[1] : "window";
    if (mode == "box") return RunBox();
    if (mode == "start") return RunStart();
    return RunWindow(hab);
}
