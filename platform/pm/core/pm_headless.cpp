// The headless behaviour: nothing drawn, the screen of OS2_SCREEN, message boxes on standard
// error. It is also what every backend gets for an operation it leaves null.
#include "pm_core.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void ScreenSize(LONG *cx, LONG *cy) { PmHeadlessScreen(cx, cy); }

bool CreateWindow(const PmWindowView &, void **driver) {
    *driver = nullptr;
    return true;
}

void DestroyWindow(const PmWindowView &) {}
void SetWindowPos(const PmWindowView &, ULONG) {}
void SetWindowText(const PmWindowView &) {}
void SetPresParam(const PmWindowView &, ULONG) {}
void Paint(const PmWindowView &) {}

ULONG MessageBox(HWND, HWND, const char *text, const char *title, ULONG, ULONG) {
    PmWriteMessageLine(text, title);
    return MBID_OK;
}

int EventDescriptors(struct pollfd *, int) { return 0; }
void ProcessEvents(const struct pollfd *, int) {}
void Close() {}

} // namespace

// In one write, so that it does not mix with other output. A null title is PM's default
// title, "Error".
void PmWriteMessageLine(const char *text, const char *title) {
    std::string line = title != nullptr ? title : "Error";
    line += ": ";
    line += text != nullptr ? text : "";
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void PmFillHeadless(PmBackend *ops) {
    if (ops->name == nullptr) ops->name = "headless";
    if (ops->ScreenSize == nullptr) ops->ScreenSize = ScreenSize;
    if (ops->CreateWindow == nullptr) ops->CreateWindow = CreateWindow;
    if (ops->DestroyWindow == nullptr) ops->DestroyWindow = DestroyWindow;
    if (ops->SetWindowPos == nullptr) ops->SetWindowPos = SetWindowPos;
    if (ops->SetWindowText == nullptr) ops->SetWindowText = SetWindowText;
    if (ops->SetPresParam == nullptr) ops->SetPresParam = SetPresParam;
    if (ops->Paint == nullptr) ops->Paint = Paint;
    if (ops->MessageBox == nullptr) ops->MessageBox = MessageBox;
    if (ops->EventDescriptors == nullptr) ops->EventDescriptors = EventDescriptors;
    if (ops->ProcessEvents == nullptr) ops->ProcessEvents = ProcessEvents;
    if (ops->Close == nullptr) ops->Close = Close;
}
