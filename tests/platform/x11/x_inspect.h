// What a user would see on the test's display, read through a connection of the test's own:
// the top-level windows with their geometry and window-manager properties, the focus, pixels,
// synthetic key presses and clicks, and screenshots.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace x11test {

struct TopWindow {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0; // on the screen, X's origin (upper left)
    bool viewable = false;
    std::string name;             // _NET_WM_NAME, else WM_NAME
    bool asksNoDecorations = false; // _MOTIF_WM_HINTS with decorations given and none
    bool isDialog = false;        // _NET_WM_WINDOW_TYPE_DIALOG
    bool fixedSize = false;       // WM_NORMAL_HINTS with equal least and greatest size
    int iconWidth = 0, iconHeight = 0; // of _NET_WM_ICON, 0 when absent
    std::vector<uint32_t> icon;   // its ARGB pixels
};

class XInspector {
public:
    XInspector() = default;
    ~XInspector();
    XInspector(const XInspector &) = delete;
    XInspector &operator=(const XInspector &) = delete;

    bool Open(const std::string &display);
    Display *dpy() const { return dpy_; }
    int screenWidth() const;
    int screenHeight() const;

    // The mapped top-level windows (children of the root; there is no window manager).
    std::vector<TopWindow> TopLevel();
    bool FindBySize(int width, int height, TopWindow *out);
    bool FindByName(const std::string &name, TopWindow *out);
    // Every child window of the root, mapped or not.
    size_t CountTopLevel();
    Window Focus();

    // Screen contents as 0xRRGGBB, rows from the top.
    std::vector<uint32_t> Grab(int x, int y, int width, int height);
    uint32_t Pixel(int x, int y);
    bool SaveScreenshot(const std::string &path);

    // Input sent to one window, as the server would deliver a key press or a click on it.
    void PressKey(Window id, const char *keysymName); // "Return", "space", "Escape", "a"
    void Click(Window id, int x, int y);              // the left button, in the window's coordinates
    void Drag(Window id, int x, int y, int releaseX, int releaseY); // pressed at one place, released at another
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void SendDeleteWindow(Window id);

private:
    Display *dpy_ = nullptr;
};

} // namespace x11test
