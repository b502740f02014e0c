// See x_inspect.h.
#include "x_inspect.h"

#include "png_writer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace x11test {
namespace {

// A property of 32-bit items (longs on the client side), empty when absent.
std::vector<unsigned long> Property32(Display *dpy, Window id, const char *name) {
    std::vector<unsigned long> out;
    Atom atom = XInternAtom(dpy, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length is in 32-bit units, so at most 4 MiB are read. An absent property is also a
    // Success, but with format 0 and no items, and leaves out empty.
    if (XGetWindowProperty(dpy, id, atom, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux; reading them as
        // uint32_t would split each one in two.
        const unsigned long *items = reinterpret_cast<const unsigned long *>(data);
        out.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

// Returns the raw bytes of an 8-bit property without converting their encoding, or an empty string
// when it is absent or has another format. The length comes from count, not from a terminating
// zero.
std::string PropertyText(Display *dpy, Window id, const char *name) {
    Atom atom = XInternAtom(dpy, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, id, atom, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 8) {
        out.assign(reinterpret_cast<const char *>(data), count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

// Scales one colour channel to 0..255, whatever its width in the pixel. Mask 0xFF00 on 0x204080
// gives shift 8 and value 0x40, so 64; a 5-bit channel at its maximum gives 31 * 255 / 31, so 255.
// A zero mask has no lowest bit for the loop to find and is answered first.
int ChannelOf(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    return static_cast<int>(value * 255 / max);
}

TopWindow Describe(Display *dpy, Window id) {
    TopWindow w;
    w.id = id;
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, id, &a) != 0) {
        // These are relative to the parent. They are screen positions because TopLevel passes only
        // children of the root.
        w.x = a.x;
        w.y = a.y;
        w.width = a.width;
        w.height = a.height;
        w.viewable = a.map_state == IsViewable;
    }
    w.name = PropertyText(dpy, id, "_NET_WM_NAME");
    if (w.name.empty()) w.name = PropertyText(dpy, id, "WM_NAME");
    std::vector<unsigned long> motif = Property32(dpy, id, "_MOTIF_WM_HINTS");
    // The first item holds flags, of which 2 says that the third item, the decorations, is given.
    // Zero there asks for none; without the flag it would mean nothing.
    w.asksNoDecorations = motif.size() >= 3 && (motif[0] & 2) != 0 && motif[2] == 0;
    std::vector<unsigned long> type = Property32(dpy, id, "_NET_WM_WINDOW_TYPE");
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    for (unsigned long t : type) w.isDialog = w.isDialog || t == dialog;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy, id, &hints, &supplied) != 0) {
        // Both flags are needed: sizes that were never supplied may be equal as well.
        w.fixedSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
                      hints.min_height == hints.max_height;
    }
    std::vector<unsigned long> icon = Property32(dpy, id, "_NET_WM_ICON");
    // The property starts with width and height, followed by the pixels: a 2x2 icon needs 2 + 4
    // items. Testing for two items first keeps the indexing in bounds. Further icons in the
    // property are ignored.
    if (icon.size() >= 2 && icon.size() >= 2 + icon[0] * icon[1]) {
        w.iconWidth = static_cast<int>(icon[0]);
        w.iconHeight = static_cast<int>(icon[1]);
        for (size_t i = 2; i < 2 + icon[0] * icon[1]; ++i) w.icon.push_back(static_cast<uint32_t>(icon[i]));
    }
    return w;
}

} // namespace

XInspector::~XInspector() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

bool XInspector::Open(const std::string &display) {
    dpy_ = XOpenDisplay(display.c_str());
    return dpy_ != nullptr;
}

int XInspector::screenWidth() const { return DisplayWidth(dpy_, DefaultScreen(dpy_)); }
int XInspector::screenHeight() const { return DisplayHeight(dpy_, DefaultScreen(dpy_)); }

std::vector<TopWindow> XInspector::TopLevel() {
    std::vector<TopWindow> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(dpy_, False);
    // The server lists children from the bottom of the stack to the top, and the result keeps that
    // order. Of several windows that match, FindBySize and FindByName therefore return the lowest.
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count) == 0) return out;
    for (unsigned i = 0; i < count; ++i) {
        TopWindow w = Describe(dpy_, children[i]);
        if (w.viewable) out.push_back(w);
    }
    if (children != nullptr) XFree(children);
    return out;
}

size_t XInspector::CountTopLevel() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(dpy_, False);
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return count;
}

// Leaves out untouched when nothing matches, so a caller still holds the values of an earlier
// success.
bool XInspector::FindBySize(int width, int height, TopWindow *out) {
    for (const TopWindow &w : TopLevel()) {
        if (w.width == width && w.height == height) {
            *out = w;
            return true;
        }
    }
    return false;
}

bool XInspector::FindByName(const std::string &name, TopWindow *out) {
    for (const TopWindow &w : TopLevel()) {
        if (w.name == name) {
            *out = w;
            return true;
        }
    }
    return false;
}

Window XInspector::Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus;
}

std::vector<uint32_t> XInspector::Grab(int x, int y, int width, int height) {
    std::vector<uint32_t> out;
    XSync(dpy_, False);
    // Reading from the root gives what is visible, with covering windows included. The rectangle
    // must lie wholly on the screen, or X answers with an error.
    XImage *image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    Visual *v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            unsigned long p = XGetPixel(image, col, row);
            // Each pixel is put together from the masks of the default visual, so callers can
            // compare with 0xRRGGBB whatever the server's own layout is.
            out.push_back(static_cast<uint32_t>(ChannelOf(p, v->red_mask) << 16 | ChannelOf(p, v->green_mask) << 8 |
                                                ChannelOf(p, v->blue_mask)));
        }
    }
    XDestroyImage(image);
    return out;
}

uint32_t XInspector::Pixel(int x, int y) {
    std::vector<uint32_t> one = Grab(x, y, 1, 1);
    return one.empty() ? 0xFFFFFFFFu : one[0];
}

bool XInspector::SaveScreenshot(const std::string &path) {
    std::vector<uint32_t> all = Grab(0, 0, screenWidth(), screenHeight());
    // When the grab is empty, no file is written.
    return !all.empty() && WritePng(path, screenWidth(), screenHeight(), all);
}

void XInspector::PressKey(Window id, const char *keysymName) {
    XEvent event{};
    XKeyEvent &key = event.xkey;
    key.window = id;
    key.root = DefaultRootWindow(dpy_);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(dpy_, XStringToKeysym(keysymName));
    key.type = KeyPress;
    // The event goes to the given window, not to the focus. With propagation on, it passes to an
    // ancestor if no client has selected key presses on the window itself.
    XSendEvent(dpy_, id, True, KeyPressMask, &event);
    key.type = KeyRelease;
    XSendEvent(dpy_, id, True, KeyReleaseMask, &event);
    XSync(dpy_, False);
}

void XInspector::Click(Window id, int x, int y) { Drag(id, x, y, x, y); }

void XInspector::Drag(Window id, int x, int y, int releaseX, int releaseY) {
    XEvent event{};
    XButtonEvent &button = event.xbutton;
    button.window = id;
    button.root = DefaultRootWindow(dpy_);
    button.same_screen = True;
    button.button = Button1;
    button.x = x;
    button.y = y;
    button.type = ButtonPress;
    XSendEvent(dpy_, id, True, ButtonPressMask, &event);
    button.type = ButtonRelease;
    // The state of a button event describes the moment just before it, so the release has button 1
    // down while the press has none. No motion events are sent in between.
    button.state = Button1Mask;
    button.x = releaseX;
    button.y = releaseY;
    XSendEvent(dpy_, id, True, ButtonReleaseMask, &event);
    XSync(dpy_, False);
}

void XInspector::SendDeleteWindow(Window id) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window, whatever
    // events it selected. It is only a request: the window stays until that client acts on it.
    XSendEvent(dpy_, id, False, NoEventMask, &event);
    XSync(dpy_, False);
}

} // namespace x11test
