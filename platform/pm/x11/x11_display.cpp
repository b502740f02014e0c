// The x11 backend's connection: opening the display, noticing when it goes away, turning X
// events into PM messages, and the table the core calls.
#include "x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrender.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <vector>

namespace {

X11State *gState = nullptr;

// How long a display may take to answer before the layer goes on without it.
constexpr int kOpenTimeoutMs = 5000;

// Xlib's default handler ends the process on any protocol error; a late request on a window
// that the window manager already withdrew is no reason to stop an installer.
int IgnoreProtocolError(Display *, XErrorEvent *) { return 0; }

#ifdef OS2_PM_X11_HAVE_EXIT_HANDLER
// Xlib's default handler of a broken connection prints a notice and ends the process; this one
// returns, and Xlib then calls the exit handler below instead of exit().
int ConnectionBrokeQuietly(Display *) { return 0; }

// Called by Xlib instead of exit() when the connection breaks; the backend then stops using it.
void ConnectionBroke(Display *, void *state) { static_cast<X11State *>(state)->ioError = true; }
#endif

// Without the exit handler, Xlib would end the process on reading a closed connection, so the
// socket is checked before Xlib reads it: end of stream or a socket error means the server left.
bool ConnectionLooksClosed(Display *dpy) {
#ifdef OS2_PM_X11_HAVE_EXIT_HANDLER
    (void)dpy;
    return false;
#else
    char byte;
    ssize_t n = ::recv(ConnectionNumber(dpy), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    return true;
#endif
}

double DpiOf(Display *dpy) {
    const char *value = XGetDefault(dpy, "Xft", "dpi");
    if (value != nullptr) {
        double dpi = std::strtod(value, nullptr);
        if (dpi >= 48.0 && dpi <= 480.0) return dpi;
    }
    return 96.0; // the resolution PM's point sizes were made for
}

void InternAtoms(X11State &s) {
    const char *names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS", "_NET_WM_NAME", "UTF8_STRING",
                           "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_ICON", "_NET_WM_STATE",
                           "_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_ACTIVE_WINDOW"};
    constexpr int count = sizeof names / sizeof names[0];
    Atom atoms[count] = {};
    XInternAtoms(s.dpy, const_cast<char **>(names), count, False, atoms);
    X11Atoms &a = s.atom;
    Atom *out[count] = {&a.wmProtocols, &a.wmDeleteWindow, &a.motifWmHints, &a.netWmName, &a.utf8String,
                        &a.netWmWindowType, &a.netWmWindowTypeDialog, &a.netWmIcon, &a.netWmState,
                        &a.netWmStateModal, &a.netWmStateSkipTaskbar, &a.netActiveWindow};
    for (int i = 0; i < count; ++i) *out[i] = atoms[i];
}

void ScreenSize(LONG *cx, LONG *cy) {
    X11State *s = X11();
    *cx = DisplayWidth(s->dpy, s->screen);
    *cy = DisplayHeight(s->dpy, s->screen);
}

void PostPaint(X11Window &w) {
    if (w.paintPending) return;
    w.paintPending = PmPostEvent(w.hwnd, WM_PAINT, nullptr, nullptr);
}

int EventDescriptors(struct pollfd *fds, int max) {
    if (max < 1 || !X11Usable()) return 0;
    fds[0].fd = ConnectionNumber(X11()->dpy);
    fds[0].events = POLLIN;
    fds[0].revents = 0;
    return 1;
}

// Also where a break that an earlier request ran into is reported: the core waits here, at a
// point where no window operation is under way.
void ProcessEvents(const struct pollfd *, int) {
    if (!X11OnOwnerThread()) return;
    if (!X11ReadPending()) X11ReportLost();
}

void Close() {
    X11State *s = gState;
    if (s == nullptr) return;
    gState = nullptr;
    // The windows go with the connection; only the client-side data needs freeing.
    for (auto &entry : s->byXid) {
        if (entry.second->draw != nullptr) XftDrawDestroy(entry.second->draw);
        delete entry.second;
    }
    for (auto &entry : s->fonts) XftFontClose(s->dpy, entry.second);
    XCloseDisplay(s->dpy);
    delete s;
}

const PmBackend kTable = {
    "x11",          ScreenSize,      X11CreateWindow, X11DestroyWindow, X11SetWindowPos, X11SetWindowText,
    X11SetPresParam, X11Paint,       X11MessageBox,   EventDescriptors, ProcessEvents,   Close,
};

} // namespace

X11State *X11() { return gState; }

bool X11OnOwnerThread() { return gState != nullptr && pthread_equal(gState->owner, pthread_self()) != 0; }

bool X11Usable() {
    return gState != nullptr && !gState->ioError && pthread_equal(gState->owner, pthread_self()) != 0;
}

bool X11ReadPending() {
    X11State *s = gState;
    if (s == nullptr || s->ioError) return false;
    if (ConnectionLooksClosed(s->dpy)) {
        s->ioError = true;
        return false;
    }
    // XPending flushes the output first. It must be the last call before the caller sleeps in
    // poll: a plain XFlush may read what the server sent into Xlib's buffers, and the socket
    // would then stay silent about events that are already here.
    while (!s->ioError && XPending(s->dpy) > 0) {
        XEvent event;
        XNextEvent(s->dpy, &event);
        X11HandleEvent(event);
    }
    return !s->ioError;
}

void X11ReportLost() {
    if (gState != nullptr) gState->ioError = true;
    PmBackendLost(); // calls Close
}

void X11HandleEvent(const XEvent &event) {
    X11State *s = gState;
    if (s->modal != nullptr && event.xany.window == s->modal->xid) {
        s->modal->handle(s->modal->context, event);
        return;
    }
    auto found = s->byXid.find(event.xany.window);
    if (found == s->byXid.end()) return;
    X11Window &w = *found->second;
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0) PostPaint(w);
        break;
    case MapNotify:
        w.viewable = true;
        if (w.wantFocus) X11Activate(w);
        break;
    case UnmapNotify:
        w.viewable = false;
        break;
    case ClientMessage:
        if (event.xclient.message_type == s->atom.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == s->atom.wmDeleteWindow) {
            PmPostEvent(w.hwnd, WM_CLOSE, nullptr, nullptr);
        }
        break;
    default:
        break;
    }
}

const PmBackend *PmX11Open() {
    if (gState != nullptr) return &kTable;
    Display *dpy = X11OpenDisplayWithin(kOpenTimeoutMs);
    if (dpy == nullptr) return nullptr;
    XSetErrorHandler(IgnoreProtocolError);
    // XCloseDisplay runs the extensions' close hooks newest first. Xft's frees its cached fonts
    // through Render; were Render's record made after Xft's, it would be gone by then, and
    // Render would make a new one for the closing display that outlives it, to be picked up,
    // with freed opcodes, by the next display malloc puts at the same address.
    int renderEvents = 0, renderErrors = 0;
    XRenderQueryExtension(dpy, &renderEvents, &renderErrors);
    X11State *s = new X11State;
#ifdef OS2_PM_X11_HAVE_EXIT_HANDLER
    XSetIOErrorHandler(ConnectionBrokeQuietly);
    XSetIOErrorExitHandler(dpy, ConnectionBroke, s);
#endif
    s->dpy = dpy;
    s->screen = DefaultScreen(dpy);
    s->root = RootWindow(dpy, s->screen);
    s->visual = DefaultVisual(dpy, s->screen);
    s->colormap = DefaultColormap(dpy, s->screen);
    s->depth = DefaultDepth(dpy, s->screen);
    s->dpi = DpiOf(dpy);
    s->owner = pthread_self();
    InternAtoms(*s);
    gState = s;
    return &kTable;
}
