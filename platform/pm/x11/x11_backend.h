// Internal state of the x11 display backend: the connection, its atoms, the windows it made,
// and the helpers its files share. Everything here is used on the thread that opened the display.
#pragma once

#include "../core/backend.h" // the table it fills

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <map>
#include <pthread.h>
#include <string>

// What the backend keeps for one PM window.
struct X11Window {
    HWND hwnd = NULLHANDLE;
    PmClass cls = PmClass::Static;
    Window xid = 0;
    bool topLevel = false;
    int border = 0;           // the frame border drawn inside the window, in pixels
    int inset = 0;            // a client's offset from its frame's edges (the frame's border)
    LONG cx = 0, cy = 0;      // PM size, for converting the children's positions
    bool viewable = false;    // MapNotify seen, UnmapNotify not
    bool wantFocus = false;   // activated before it could take the focus
    bool paintPending = false; // a WM_PAINT is queued and not yet painted
    XftDraw *draw = nullptr;
};

struct X11Atoms {
    Atom wmProtocols, wmDeleteWindow, motifWmHints, netWmName, utf8String, netWmWindowType,
        netWmWindowTypeDialog, netWmIcon, netWmState, netWmStateModal, netWmStateSkipTaskbar,
        netActiveWindow;
};

// A window with an event loop of its own (the message box), which gets its events first.
struct X11Modal {
    Window xid;
    void (*handle)(void *context, const XEvent &event);
    void *context;
};

struct X11State {
    Display *dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual *visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    double dpi = 96.0;
    pthread_t owner{};
    bool ioError = false; // the connection broke: no more requests
    X11Atoms atom{};
    X11Modal *modal = nullptr;
    std::map<Window, X11Window *> byXid;
    std::map<HWND, X11Window *> byHwnd;
    std::map<std::string, XftFont *> fonts; // by PP_FONTNAMESIZE text
    XftFont *systemFont = nullptr;          // one of fonts, once loaded
};

// The open connection's state, or null when none is open.
X11State *X11();
// True on the thread that opened the display, while the backend is in use (the connection may
// have broken: then the caller reports it with X11ReportLost).
bool X11OnOwnerThread();
// True on the thread that opened the display, while the connection works: only then may a
// caller touch Xlib.
bool X11Usable();

// Opens $DISPLAY; null when it cannot be opened or has not answered within the time
// (x11_open.cpp).
Display *X11OpenDisplayWithin(int milliseconds);

// Event handling shared by the message loop and the message box (x11_display.cpp).
void X11HandleEvent(const XEvent &event);
// Sends what is buffered and handles every event the server sent, without blocking; false when
// the connection broke. The last thing to do before sleeping in poll on the connection.
bool X11ReadPending();
// The connection broke: tell the core, which drops this backend.
void X11ReportLost();

// Text and fonts (x11_text.cpp).
std::string X11Utf8FromLatin1(const char *text);
XftFont *X11Font(const std::string &fontNameSize); // "9.WarpSans Bold"; never null unless no font at all
XftFont *X11SystemFont(); // PM's system font, for windows without a font of their own and the message box
int X11TextWidth(XftFont *font, const std::string &utf8);

// Drawing (x11_draw.cpp). Colours are RGB 0xRRGGBB.
void X11FillRect(XftDraw *draw, ULONG rgb, int x, int y, int cx, int cy);
void X11DrawText(XftDraw *draw, XftFont *font, ULONG rgb, int x, int baseline, const std::string &utf8);
unsigned long X11Pixel(ULONG rgb);
void X11DrawPushButton(XftDraw *draw, XftFont *font, int x, int y, int cx, int cy, const std::string &utf8,
                       bool isDefault, bool pressed);
// Paints an ARGB image (non-premultiplied) over a solid background colour.
void X11DrawArgb(Window xid, const uint32_t *argb, int width, int height, int x, int y, ULONG background);

// A rectangle in X's coordinates (origin upper-left).
struct X11Rect {
    int x, y;
    unsigned cx, cy;
};

// What a top-level window asks of the window manager besides what every one carries (its
// title, the program's class and icon, input hints, the close protocol).
struct X11TopLevel {
    const char *title = nullptr; // Latin-1
    X11Rect place{};             // where the program puts it
    bool fixedSize = false;      // the user cannot resize it
    bool decorated = true;       // false: no title bar nor border, and not on the task bar
    bool dialog = false;         // _NET_WM_WINDOW_TYPE_DIALOG
    Window owner = 0;            // modal for this window when not 0
};

// Window properties for top-level windows (x11_toplevel.cpp).
void X11SetTopLevelProperties(Window xid, const X11TopLevel &top);
void X11SetTitle(Window xid, const char *latin1);
void X11SetPlacementHints(Window xid, const X11Rect &r, bool fixedSize);

// Raises the window and gives it the focus (x11_window.cpp).
void X11Activate(X11Window &w);

// The message box (x11_msgbox.cpp); false when it cannot be shown on this display.
bool X11MessageBox(HWND parent, HWND owner, const char *text, const char *title, ULONG id, ULONG style,
                   ULONG *button);

// The error icon of a message box, ARGB (x11_icon.cpp).
constexpr int kX11ErrorIconSize = 32;
void X11RenderErrorIcon(uint32_t *argb /* kX11ErrorIconSize squared */);

// The window operations of the table (x11_window.cpp).
bool X11CreateWindow(const PmWindowView &w, void **driver);
void X11DestroyWindow(const PmWindowView &w);
void X11SetWindowPos(const PmWindowView &w, ULONG fl);
void X11SetWindowText(const PmWindowView &w);
void X11SetPresParam(const PmWindowView &w, ULONG id);
void X11Paint(const PmWindowView &w);
void X11FreeWindow(X11Window *w); // destroys the X window and forgets it
