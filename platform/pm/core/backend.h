// The display backends of the Presentation Manager layer: one table of operations that the
// core (windows, queues, message loop) calls, so that headless and x11 run the same core.
//
// How a backend is chosen
//   OS2_PM=none      no backend: WinInitialize and WinCreateMsgQueue return 0, no window exists.
//   OS2_PM=headless  the headless table: every entry null.
//   OS2_PM=x11/auto  PmX11Open() (auto only when DISPLAY is set); when it returns null, headless.
//   The choice is made once, on the first thread that calls into the layer (normally the main
//   thread in WinInitialize), and that is the thread on which PmX11Open runs.
//
// How the x11 backend joins the build
//   platform/pm/x11/ builds the static library os2_pm_x11 (Xlib/Xft), links it into os2_pm and
//   defines OS2_PM_HAVE_X11 for os2_pm. The backend includes this header only; the core calls
//   PmX11Open() by name. (A static initialiser in a static library member that nothing
//   references is dropped by the linker, so the core names the function instead.)
//
// The contract of every operation
//   - Null entries mean the headless behaviour: nothing drawn, the screen from OS2_SCREEN
//     (default 1024x768), WinMessageBox writing "TITLE: TEXT" to standard error. A backend fills in
//     only what it does.
//   - The core calls operations without holding its lock, on the thread that made the Win call.
//     Window calls in this program come from the thread that owns the message queue, so a backend
//     that keeps Xlib on that thread needs no locking of its own. WinPostMsg never calls the backend.
//   - Operations may call PmPostEvent and PmBackendLost below; they must not call Win functions
//     for windows other than through those two (the core is not re-entrant for one window).
//   - Coordinates are PM's: origin at the lower-left corner of the parent (of the screen for a
//     top-level window), y growing upwards. The backend converts to its own origin.
//   - Object windows (parent HWND_OBJECT, and their descendants) never reach the backend.
#pragma once

#define INCL_WIN
#include <os2.h>

#include <poll.h>
#include <string>

// The window classes the core knows: the class decides a window's built-in behaviour.
enum class PmClass { Frame, Static, Button };

// A snapshot of one window as the core holds it, handed to the backend. It is a copy: changing it
// changes nothing in the core.
struct PmWindowView {
    HWND hwnd = NULLHANDLE;
    PmClass cls = PmClass::Static;
    HWND parent = NULLHANDLE;     // HWND_DESKTOP for a top-level window, else the parent's handle
    void *parentDriver = nullptr; // the backend's data of the parent (null for HWND_DESKTOP)
    HWND owner = NULLHANDLE;
    HWND frame = NULLHANDLE;      // for the client of a standard window: its frame
    HWND client = NULLHANDLE;     // for a frame: its client, if any
    ULONG style = 0;              // WS_*, and SS_*/DT_* for static text
    ULONG frameFlags = 0;         // FCF_* of a frame made by WinCreateStdWindow
    ULONG id = 0;
    std::string text;             // frame title, static text, button text

    // Presentation parameters as set with WinSetPresParam (last value wins).
    bool hasForeground = false;
    ULONG foreground = 0;         // RGB 0xRRGGBB
    bool hasBackground = false;
    ULONG background = 0;         // RGB 0xRRGGBB
    bool hasFont = false;
    std::string font;             // PP_FONTNAMESIZE, e.g. "9.WarpSans Bold"

    LONG x = 0, y = 0, cx = 0, cy = 0; // PM coordinates relative to the parent
    bool visible = false;         // this window's own WS_VISIBLE; a client is visible with its frame
    bool active = false;          // the window last activated with SWP_ACTIVATE

    void *driver = nullptr;       // what CreateWindow stored for this window
};

struct PmBackend {
    const char *name; // "headless", "x11"; shown by PmBackendName()

    // The screen in pixels (WinQuerySysValue SV_CXSCREEN / SV_CYSCREEN).
    void (*ScreenSize)(LONG *cx, LONG *cy);

    // A window was created (its view complete, position 0,0,0,0 unless given). Store the backend's
    // own data in *driver. Returning false refuses the window: the Win call fails and returns 0.
    // For a standard window the frame is created first, then the client (whose parentDriver is the
    // frame's driver).
    bool (*CreateWindow)(const PmWindowView &w, void **driver);

    // The window is going away (children before their parent). Free the driver data.
    void (*DestroyWindow)(const PmWindowView &w);

    // WinSetWindowPos was applied to the view: fl holds the SWP_* flags of the call (SWP_SHOW or
    // SWP_HIDE changed w.visible, SWP_ACTIVATE made it w.active; SWP_MOVE/SWP_SIZE changed the
    // rectangle). Called for the frame; the core keeps a frame's client covering the whole frame
    // (0, 0, cx, cy) and calls this for the client too, with SWP_MOVE | SWP_SIZE.
    void (*SetWindowPos)(const PmWindowView &w, ULONG fl);

    // WinSetWindowText changed w.text.
    void (*SetWindowText)(const PmWindowView &w);

    // WinSetPresParam changed presentation parameter id (PP_*) of w.
    void (*SetPresParam)(const PmWindowView &w, ULONG id);

    // WinDispatchMsg of WM_PAINT to a frame, static or button window: draw it now.
    void (*Paint)(const PmWindowView &w);

    // WinMessageBox: show a modal box, store the button's code (MBID_OK) in *button, or
    // MBID_ERROR when the box could not be made, and return true. Runs its own event handling
    // until the box is dismissed. False when the backend cannot show a box at all (not on its
    // thread, or the display went away under the box): the core then does what headless does.
    bool (*MessageBox)(HWND parent, HWND owner, const char *text, const char *title, ULONG id, ULONG style,
                       ULONG *button);

    // The message loop. WinGetMsg on a thread whose queue has nothing to return does, until it has:
    //     ProcessEvents(nullptr, 0)        translate what is already pending, without blocking
    //     -> queue has a message: return it
    //     fds = the queue's wake-up descriptor + EventDescriptors()
    //     poll(fds, -1)
    //     ProcessEvents(backend's fds with revents, count)
    // ProcessEvents turns backend events into messages with PmPostEvent (an expose into WM_PAINT
    // for the window), drains events the library has already buffered (XPending), and flushes its
    // output before it returns, so that nothing waits in a buffer while the thread sleeps in poll.
    // A descriptor that reports POLLHUP, POLLERR or POLLNVAL means the backend is gone: the core
    // then calls PmBackendLost() itself after ProcessEvents, so that the loop never spins.
    // EventDescriptors writes at most max descriptors (events POLLIN) and returns their count.
    int (*EventDescriptors)(struct pollfd *fds, int max);
    void (*ProcessEvents)(const struct pollfd *fds, int count);

    // The core drops this backend (PmBackendLost, or a reset in tests). Free everything; the
    // connection may already be dead. Window drivers are not destroyed one by one before this.
    void (*Close)();
};

// Appends a message to the queue of the window's owner and wakes its WinGetMsg. For events that
// the backend translates (WM_PAINT, WM_CLOSE, ...); not traced. False for an unknown or destroyed
// window. Any thread.
bool PmPostEvent(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The display went away: the layer goes on with the headless behaviour for everything left
// (windows stay in memory with their driver data cleared; the screen becomes OS2_SCREEN's).
// The core calls the backend's Close. Call it from the thread that uses the backend.
void PmBackendLost();

// Opens the display (DISPLAY) and returns the x11 table, or null when the display does not
// answer. Defined by the x11 backend; the core calls it only when OS2_PM_HAVE_X11 is defined,
// at most once per choice of backend.
const PmBackend *PmX11Open();
