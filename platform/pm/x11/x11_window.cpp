// PM windows as X windows: a top-level window for each window on the desktop, a child window
// for each window inside another, positions converted from PM's lower-left origin, and the
// painting of frames, static text and buttons.
#include "x11_backend.h"

#include <algorithm>

namespace {

constexpr int kDialogBorder = 2;
constexpr ULONG kDialogBackground = 0xCCCCCC; // PM's dialog background
constexpr ULONG kBorderOuter = 0x505050;
constexpr ULONG kBorderInner = 0xA8A8A8;

X11Window *DriverOf(const PmWindowView &w) {
    if (!X11Usable() || w.driver == nullptr) return nullptr;
    return static_cast<X11Window *>(w.driver);
}

// PM's rectangle (origin lower-left of the parent) as X's (origin upper-left); a frame's client
// leaves the frame's border free.
X11Rect ToX(const PmWindowView &w, const X11Window &self) {
    X11State *s = X11();
    LONG parentHeight = DisplayHeight(s->dpy, s->screen);
    if (!self.topLevel && w.parentDriver != nullptr) parentHeight = static_cast<X11Window *>(w.parentDriver)->cy;
    long x = w.x + self.inset;
    long y = static_cast<long>(parentHeight) - (w.y + w.cy) + self.inset;
    long cx = std::max<long>(1, w.cx - 2L * self.inset);
    long cy = std::max<long>(1, w.cy - 2L * self.inset);
    return X11Rect{static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(cx), static_cast<unsigned>(cy)};
}

ULONG BackgroundOf(const PmWindowView &w) { return w.hasBackground ? w.background : kDialogBackground; }

XftFont *FontOf(const PmWindowView &w) { return w.hasFont ? X11Font(w.font) : X11SystemFont(); }

void SetTopLevelProperties(const PmWindowView &w, Window xid, const X11Rect &r) {
    X11TopLevel top;
    top.title = w.text.c_str();
    top.place = r;
    top.decorated = w.cls == PmClass::Frame && (w.frameFlags & FCF_TITLEBAR) != 0;
    X11SetTopLevelProperties(xid, top);
}

XftDraw *DrawOf(X11Window &d) {
    X11State *s = X11();
    if (d.draw == nullptr) d.draw = XftDrawCreate(s->dpy, d.xid, s->visual, s->colormap);
    return d.draw;
}

// Asks for a fresh expose, so that painting stays with the message loop.
void Invalidate(X11Window &d) { XClearArea(X11()->dpy, d.xid, 0, 0, 0, 0, True); }

// The end of every window operation: the requests reach the server, and a connection that
// broke meanwhile is reported here, where no window data is in use any more.
void Finish() {
    XSync(X11()->dpy, False);
    if (X11()->ioError) X11ReportLost();
}

void PaintFrame(X11Window &d, XftDraw *draw, int cx, int cy) {
    if (d.border == 0) {
        X11FillRect(draw, kDialogBackground, 0, 0, cx, cy);
        return;
    }
    X11FillRect(draw, kBorderOuter, 0, 0, cx, cy);
    X11FillRect(draw, kBorderInner, 1, 1, cx - 2, cy - 2);
    X11FillRect(draw, kDialogBackground, d.border, d.border, cx - 2 * d.border, cy - 2 * d.border);
}

void PaintStatic(const PmWindowView &w, XftDraw *draw, int cx, int cy) {
    X11FillRect(draw, BackgroundOf(w), 0, 0, cx, cy);
    XftFont *font = FontOf(w);
    if (font == nullptr) return;
    std::string text = X11Utf8FromLatin1(w.text.c_str());
    int width = X11TextWidth(font, text);
    int height = font->ascent + font->descent;
    int x = (w.style & DT_CENTER) != 0 ? (cx - width) / 2 : 0;
    int top = (w.style & DT_VCENTER) != 0 ? (cy - height) / 2 : 0;
    X11DrawText(draw, font, w.hasForeground ? w.foreground : 0x000000, x, top + font->ascent, text);
}

} // namespace

// Raises the window and gives it the focus, now when it is on screen, else once it is mapped
// (a window manager maps it later); the manager is asked as well, as it may keep the focus.
void X11Activate(X11Window &w) {
    X11State *s = X11();
    XRaiseWindow(s->dpy, w.xid);
    XWindowAttributes attributes{};
    bool onScreen = XGetWindowAttributes(s->dpy, w.xid, &attributes) != 0 && attributes.map_state == IsViewable;
    w.wantFocus = !onScreen;
    if (onScreen) XSetInputFocus(s->dpy, w.xid, RevertToParent, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w.xid;
    event.xclient.message_type = s->atom.netActiveWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(s->dpy, s->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool X11CreateWindow(const PmWindowView &w, void **driver) {
    *driver = nullptr;
    if (!X11Usable()) return true; // another thread's window: kept in memory, not drawn
    X11State *s = X11();
    bool topLevel = w.parent == HWND_DESKTOP;
    X11Window *parent = static_cast<X11Window *>(w.parentDriver);
    if (!topLevel && parent == nullptr) return true; // its parent is not on the display either

    X11Window *d = new X11Window;
    d->hwnd = w.hwnd;
    d->cls = w.cls;
    d->topLevel = topLevel;
    d->border = (w.cls == PmClass::Frame && (w.frameFlags & FCF_DLGBORDER) != 0) ? kDialogBorder : 0;
    d->inset = (w.frame != NULLHANDLE && parent != nullptr && parent->cls == PmClass::Frame) ? parent->border : 0;
    d->cx = w.cx;
    d->cy = w.cy;
    X11Rect r = ToX(w, *d);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = X11Pixel(w.cls == PmClass::Frame ? kDialogBackground : BackgroundOf(w));
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    d->xid = XCreateWindow(s->dpy, topLevel ? s->root : parent->xid, r.x, r.y, r.cx, r.cy, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (topLevel) SetTopLevelProperties(w, d->xid, r);
    s->byXid[d->xid] = d;
    s->byHwnd[d->hwnd] = d;
    // A client shows with its frame; other windows when they are made visible.
    bool isClient = w.frame != NULLHANDLE;
    if (isClient || w.visible) topLevel ? XMapRaised(s->dpy, d->xid) : XMapWindow(s->dpy, d->xid);
    Finish();
    // A lost display took this window's data with the rest: the window lives on headless.
    *driver = X11() != nullptr ? d : nullptr;
    return true;
}

void X11FreeWindow(X11Window *d) {
    X11State *s = X11();
    if (d->draw != nullptr) XftDrawDestroy(d->draw);
    XDestroyWindow(s->dpy, d->xid);
    s->byXid.erase(d->xid);
    s->byHwnd.erase(d->hwnd);
    delete d;
}

void X11DestroyWindow(const PmWindowView &w) {
    X11Window *d = DriverOf(w);
    if (d == nullptr) return;
    X11FreeWindow(d);
    Finish();
}

void X11SetWindowPos(const PmWindowView &w, ULONG fl) {
    X11Window *d = DriverOf(w);
    if (d == nullptr) return;
    Display *dpy = X11()->dpy;
    if ((fl & (SWP_MOVE | SWP_SIZE)) != 0) {
        d->cx = w.cx;
        d->cy = w.cy;
        X11Rect r = ToX(w, *d);
        XMoveResizeWindow(dpy, d->xid, r.x, r.y, r.cx, r.cy);
        if (d->topLevel) X11SetPlacementHints(d->xid, r, false);
        if (d->border != 0) Invalidate(*d); // a shrunken frame is not exposed, its border must move
    }
    if ((fl & SWP_SHOW) != 0) d->topLevel ? XMapRaised(dpy, d->xid) : XMapWindow(dpy, d->xid);
    if ((fl & SWP_HIDE) != 0) XUnmapWindow(dpy, d->xid);
    if ((fl & SWP_ACTIVATE) != 0 && d->topLevel && w.visible) X11Activate(*d);
    Finish();
}

void X11SetWindowText(const PmWindowView &w) {
    X11Window *d = DriverOf(w);
    if (d == nullptr) return;
    if (d->topLevel) X11SetTitle(d->xid, w.text.c_str());
    if (d->cls != PmClass::Frame) Invalidate(*d);
    Finish();
}

void X11SetPresParam(const PmWindowView &w, ULONG id) {
    X11Window *d = DriverOf(w);
    if (d == nullptr || d->cls == PmClass::Frame) return;
    if (id == PP_BACKGROUNDCOLOR) XSetWindowBackground(X11()->dpy, d->xid, X11Pixel(BackgroundOf(w)));
    Invalidate(*d);
    Finish();
}

void X11Paint(const PmWindowView &w) {
    X11Window *d = DriverOf(w);
    if (d == nullptr) return;
    d->paintPending = false;
    XftDraw *draw = DrawOf(*d);
    if (draw == nullptr) return;
    X11Rect r = ToX(w, *d);
    int cx = static_cast<int>(r.cx), cy = static_cast<int>(r.cy);
    switch (d->cls) {
    case PmClass::Frame:
        PaintFrame(*d, draw, cx, cy);
        break;
    case PmClass::Static:
        PaintStatic(w, draw, cx, cy);
        break;
    case PmClass::Button:
        X11DrawPushButton(draw, FontOf(w), 0, 0, cx, cy,
                          X11Utf8FromLatin1(w.text.c_str()), false, false);
        break;
    }
    Finish();
}
