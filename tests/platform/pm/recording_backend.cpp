// A backend for tests: records every operation the core calls.
#include "pm_test_support.h"

namespace {

// Each entry is the operation, a space and the handle in decimal, so destroying window 5 appends
// "Destroy 5". Tests compare these strings whole, spacing included.
void Note(const char *op, HWND hwnd) { Recorded().calls.push_back(std::string(op) + " " + std::to_string(hwnd)); }

void ScreenSize(LONG *cx, LONG *cy) {
    *cx = 800;
    *cy = 600;
}
bool CreateWindow(const PmWindowView &w, void **driver) {
    Note("Create", w.hwnd);
    // A refused create is still in the record, because the note comes first, and *driver is left
    // unwritten.
    if (Recorded().refuseCreate) return false;
    *driver = reinterpret_cast<void *>(static_cast<uintptr_t>(w.hwnd)); // lets tests see it come back
    return true;
}
void DestroyWindow(const PmWindowView &w) { Note("Destroy", w.hwnd); }
// The flags go into the operation name in decimal: SWP_SIZE | SWP_MOVE gives "Pos3".
void SetWindowPos(const PmWindowView &w, ULONG fl) { Note(("Pos" + std::to_string(fl)).c_str(), w.hwnd); }
void SetWindowText(const PmWindowView &w) { Note(("Text:" + w.text).c_str(), w.hwnd); }
void SetPresParam(const PmWindowView &w, ULONG id) { Note(("PP" + std::to_string(id)).c_str(), w.hwnd); }
void Paint(const PmWindowView &w) { Note("Paint", w.hwnd); }
int EventDescriptors(struct pollfd *fds, int max) {
    // The hook runs before eventFd is read, so a test can change the descriptor in time for this
    // same wait.
    if (Recorded().beforeWait) Recorded().beforeWait();
    if (Recorded().eventFd < 0 || max < 1) return 0;
    fds[0].fd = Recorded().eventFd;
    fds[0].events = POLLIN;
    return 1;
}
void ProcessEvents(const struct pollfd *fds, int count) {
    if (count > 0 && Recorded().onEvents) Recorded().onEvents(fds, count);
}
void Close() { ++Recorded().closes; }

} // namespace

Recorder &Recorded() {
    static Recorder recorder;
    return recorder;
}

const PmBackend *RecordingBackend() {
    static const PmBackend table = {"recording", ScreenSize, CreateWindow, DestroyWindow, SetWindowPos,
                                    SetWindowText, SetPresParam, Paint, nullptr, EventDescriptors,
                                    ProcessEvents, Close};
    // This wipes earlier calls, hooks and refuseCreate, so a test must set those after calling
    // RecordingBackend().
    Recorded() = Recorder{};
    return &table;
}
