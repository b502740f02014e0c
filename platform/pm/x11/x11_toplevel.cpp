// What a top-level window tells the window manager: the title, class, icon, input hints and
// close protocol every one carries, and the decorations, type, placement and owner each
// caller asks for.
#include "x11_backend.h"

#include <os2res.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <vector>

namespace {

constexpr uint32_t kMaxIconSide = 512;

void SetProgramIcon(Window xid) {
    const OS2ICONRES *icon = &Os2ProgramIcon;
    if (icon == nullptr || icon->argb == nullptr) return;
    if (icon->width == 0 || icon->height == 0 || icon->width > kMaxIconSide || icon->height > kMaxIconSide) return;
    size_t pixels = static_cast<size_t>(icon->width) * icon->height;
    // Format 32 properties travel as longs on the client side, whatever their width.
    std::vector<unsigned long> data(2 + pixels);
    data[0] = icon->width;
    data[1] = icon->height;
    for (size_t i = 0; i < pixels; ++i) data[2 + i] = icon->argb[i];
    X11State *s = X11();
    XChangeProperty(s->dpy, xid, s->atom.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(data.data()), static_cast<int>(data.size()));
}

void SetClassHint(Window xid) {
    std::string name = program_invocation_short_name;
    std::string cls = name;
    if (!cls.empty() && cls[0] >= 'a' && cls[0] <= 'z') cls[0] = static_cast<char>(cls[0] - 'a' + 'A');
    XClassHint hint;
    hint.res_name = const_cast<char *>(name.c_str());
    hint.res_class = const_cast<char *>(cls.c_str());
    XSetClassHint(X11()->dpy, xid, &hint);
}

void SetAtoms(Window xid, Atom property, std::vector<Atom> values) {
    if (values.empty()) return;
    XChangeProperty(X11()->dpy, xid, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(values.data()), static_cast<int>(values.size()));
}

void AskForNoDecorations(Window xid) {
    X11State *s = X11();
    // flags, functions, decorations, input mode, status: only the decorations are given (none).
    unsigned long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(s->dpy, xid, s->atom.motifWmHints, s->atom.motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(hints), 5);
}

} // namespace

void X11SetTitle(Window xid, const char *latin1) {
    X11State *s = X11();
    std::string raw = latin1 != nullptr ? latin1 : "";
    std::string utf8 = X11Utf8FromLatin1(raw.c_str());
    // WM_NAME's STRING type is Latin-1 itself; the UTF-8 name is what current managers show.
    XChangeProperty(s->dpy, xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(raw.data()), static_cast<int>(raw.size()));
    XChangeProperty(s->dpy, xid, s->atom.netWmName, s->atom.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(utf8.data()), static_cast<int>(utf8.size()));
}

// The window manager places a window where the program asks only with these hints; a fixed
// size is held by equal least and greatest sizes.
void X11SetPlacementHints(Window xid, const X11Rect &r, bool fixedSize) {
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PSize | (fixedSize ? PMinSize | PMaxSize : USSize);
    hints.x = r.x;
    hints.y = r.y;
    hints.width = static_cast<int>(r.cx);
    hints.height = static_cast<int>(r.cy);
    if (fixedSize) {
        hints.min_width = hints.max_width = hints.width;
        hints.min_height = hints.max_height = hints.height;
    }
    XSetWMNormalHints(X11()->dpy, xid, &hints);
}

void X11SetTopLevelProperties(Window xid, const X11TopLevel &top) {
    X11State *s = X11();
    X11SetTitle(xid, top.title);
    SetClassHint(xid);
    SetProgramIcon(xid);
    if (top.dialog) SetAtoms(xid, s->atom.netWmWindowType, {s->atom.netWmWindowTypeDialog});
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(s->dpy, xid, &hints);
    Atom protocols[1] = {s->atom.wmDeleteWindow};
    XSetWMProtocols(s->dpy, xid, protocols, 1);
    X11SetPlacementHints(xid, top.place, top.fixedSize);
    std::vector<Atom> state;
    if (!top.decorated) {
        AskForNoDecorations(xid);
        state.push_back(s->atom.netWmStateSkipTaskbar);
    }
    if (top.owner != 0) {
        XSetTransientForHint(s->dpy, xid, top.owner);
        state.push_back(s->atom.netWmStateModal);
    }
    SetAtoms(xid, s->atom.netWmState, state);
}
