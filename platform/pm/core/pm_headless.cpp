// The headless behaviour: nothing drawn, the screen of OS2_SCREEN, no message box shown (the
// core then writes it on standard error). It is also what every backend gets for an operation
// it leaves null.
#include "pm_core.h"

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

bool MessageBox(HWND, HWND, const char *, const char *, ULONG, ULONG, ULONG *) { return false; }

int EventDescriptors(struct pollfd *, int) { return 0; }
void ProcessEvents(const struct pollfd *, int) {}
void Close() {}

} // namespace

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
