// WinMessageBox on X: a fixed-size dialog centred on the screen, with the title in the window
// manager's title bar, the error icon, the text wrapped to a readable width and one OK button
// that is the default. It runs its own event loop until the box is dismissed.
#include "x11_backend.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace {

constexpr int kMargin = 16;
constexpr int kGap = 14;           // between icon and text, and above the button
constexpr int kMaxTextWidth = 420; // about sixty characters of the system font
constexpr int kMinButtonWidth = 88;
constexpr ULONG kBackground = 0xE0E0E0;
constexpr ULONG kTextColour = 0x000000;
constexpr const char *kButtonText = "OK";

struct Box {
    Window xid = 0;
    XftDraw *draw = nullptr;
    XftFont *font = nullptr;
    bool icon = false;
    std::vector<std::string> lines;
    int width = 0, height = 0, lineHeight = 0, textX = 0, textY = 0;
    int buttonX = 0, buttonY = 0, buttonW = 0, buttonH = 0;
    bool pressed = false; // mouse button held down on OK
    bool done = false;
};

// The length of the UTF-8 character that starts at p.
size_t CharLength(const std::string &text, size_t p) {
    size_t n = 1;
    while (p + n < text.size() && (static_cast<unsigned char>(text[p + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Splits a word wider than a line into pieces that fit, at character boundaries.
void BreakWord(XftFont *font, const std::string &word, int maxWidth, std::vector<std::string> *lines,
               std::string *rest) {
    std::string piece;
    for (size_t p = 0; p < word.size();) {
        size_t n = CharLength(word, p);
        std::string longer = piece + word.substr(p, n);
        if (!piece.empty() && X11TextWidth(font, longer) > maxWidth) {
            lines->push_back(piece);
            piece = word.substr(p, n);
        } else {
            piece = longer;
        }
        p += n;
    }
    *rest = piece;
}

void WrapParagraph(XftFont *font, const std::string &paragraph, int maxWidth, std::vector<std::string> *lines) {
    std::string line;
    size_t p = 0;
    while (p < paragraph.size()) {
        size_t end = paragraph.find(' ', p);
        if (end == std::string::npos) end = paragraph.size();
        std::string word = paragraph.substr(p, end - p);
        p = end + 1;
        if (word.empty()) continue;
        std::string candidate = line.empty() ? word : line + " " + word;
        if (X11TextWidth(font, candidate) <= maxWidth) {
            line = candidate;
            continue;
        }
        if (!line.empty()) lines->push_back(line);
        line = word;
        if (X11TextWidth(font, word) > maxWidth) BreakWord(font, word, maxWidth, lines, &line);
    }
    lines->push_back(line);
}

// Line ends in the text start new lines; carriage returns are dropped.
std::vector<std::string> WrapText(XftFont *font, const std::string &utf8, int maxWidth) {
    std::vector<std::string> lines;
    std::string paragraph;
    for (char c : utf8) {
        if (c == '\r') continue;
        if (c == '\n') {
            WrapParagraph(font, paragraph, maxWidth, &lines);
            paragraph.clear();
        } else {
            paragraph += c;
        }
    }
    WrapParagraph(font, paragraph, maxWidth, &lines);
    return lines;
}

void Layout(Box &box, const std::string &text, int screenWidth) {
    int iconSpace = box.icon ? kX11ErrorIconSize + kGap : 0;
    int maxText = std::max(80, std::min(kMaxTextWidth, screenWidth - 2 * kMargin - iconSpace));
    box.lineHeight = box.font != nullptr ? box.font->ascent + box.font->descent : 14;
    box.lines = box.font != nullptr ? WrapText(box.font, text, maxText) : std::vector<std::string>{text};
    int textWidth = 0;
    for (const std::string &line : box.lines) textWidth = std::max(textWidth, X11TextWidth(box.font, line));
    int textHeight = box.lineHeight * static_cast<int>(box.lines.size());
    int iconHeight = box.icon ? kX11ErrorIconSize : 0;

    box.buttonW = std::max(kMinButtonWidth, X11TextWidth(box.font, kButtonText) + 32);
    box.buttonH = box.lineHeight + 14;
    box.width = std::max(2 * kMargin + iconSpace + textWidth, 2 * kMargin + box.buttonW);
    int body = std::max(textHeight, iconHeight);
    box.height = kMargin + body + kGap + box.buttonH + kMargin;
    box.textX = kMargin + iconSpace;
    box.textY = kMargin + (body - textHeight) / 2; // a short text sits level with the icon
    box.buttonX = (box.width - box.buttonW) / 2;
    box.buttonY = box.height - kMargin - box.buttonH;
}

void Paint(const Box &box) {
    X11FillRect(box.draw, kBackground, 0, 0, box.width, box.height);
    if (box.icon) {
        uint32_t pixels[kX11ErrorIconSize * kX11ErrorIconSize];
        X11RenderErrorIcon(pixels);
        int body = std::max(box.lineHeight * static_cast<int>(box.lines.size()), kX11ErrorIconSize);
        X11DrawArgb(box.xid, pixels, kX11ErrorIconSize, kX11ErrorIconSize, kMargin,
                    kMargin + (body - kX11ErrorIconSize) / 2, kBackground);
    }
    int baseline = box.textY + (box.font != nullptr ? box.font->ascent : 0);
    for (const std::string &line : box.lines) {
        X11DrawText(box.draw, box.font, kTextColour, box.textX, baseline, line);
        baseline += box.lineHeight;
    }
    X11DrawPushButton(box.draw, box.font, box.buttonX, box.buttonY, box.buttonW, box.buttonH, kButtonText, true,
                      box.pressed);
    XFlush(X11()->dpy);
}

bool OnButton(const Box &box, int x, int y) {
    return x >= box.buttonX && x < box.buttonX + box.buttonW && y >= box.buttonY && y < box.buttonY + box.buttonH;
}

// A fixed-size dialog centred on the screen; modal for its owner's window, when the owner is
// one of ours on the screen.
X11TopLevel DialogOf(const Box &box, const char *title, HWND owner) {
    X11State *s = X11();
    X11TopLevel top;
    top.title = title;
    top.place = X11Rect{(DisplayWidth(s->dpy, s->screen) - box.width) / 2,
                        (DisplayHeight(s->dpy, s->screen) - box.height) / 2, static_cast<unsigned>(box.width),
                        static_cast<unsigned>(box.height)};
    top.fixedSize = true;
    top.dialog = true;
    auto found = s->byHwnd.find(owner);
    if (found != s->byHwnd.end() && found->second->topLevel) top.owner = found->second->xid;
    return top;
}

bool CreateBox(Box &box, const char *text, const char *title, ULONG style, HWND owner) {
    X11State *s = X11();
    box.font = X11SystemFont();
    box.icon = (style & MB_ICONHAND) != 0;
    Layout(box, X11Utf8FromLatin1(text), DisplayWidth(s->dpy, s->screen));
    XSetWindowAttributes attributes{};
    attributes.background_pixel = X11Pixel(kBackground);
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask |
                            ButtonReleaseMask;
    X11TopLevel top = DialogOf(box, title, owner);
    box.xid = XCreateWindow(s->dpy, s->root, top.place.x, top.place.y, top.place.cx, top.place.cy, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (box.xid == 0) return false;
    X11SetTopLevelProperties(box.xid, top);
    box.draw = XftDrawCreate(s->dpy, box.xid, s->visual, s->colormap);
    XMapRaised(s->dpy, box.xid);
    return box.draw != nullptr;
}

void DestroyBox(Box &box) {
    X11State *s = X11();
    if (box.draw != nullptr) XftDrawDestroy(box.draw);
    if (box.xid != 0) XDestroyWindow(s->dpy, box.xid);
    XSync(s->dpy, False); // gone from the screen when WinMessageBox returns
}

// Enter, the space bar and Escape all mean OK: it is the only button, and the default.
bool IsAnswerKey(const XKeyEvent &key) {
    KeySym sym = XLookupKeysym(const_cast<XKeyEvent *>(&key), 0);
    return sym == XK_Return || sym == XK_KP_Enter || sym == XK_space || sym == XK_Escape;
}

void HandleBoxEvent(Box &box, const XEvent &event) {
    X11State *s = X11();
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0) Paint(box);
        break;
    case MapNotify:
        XSetInputFocus(s->dpy, box.xid, RevertToParent, CurrentTime);
        break;
    case KeyPress:
        if (IsAnswerKey(event.xkey)) box.done = true;
        break;
    case ButtonPress:
        if (event.xbutton.button == Button1 && OnButton(box, event.xbutton.x, event.xbutton.y)) {
            box.pressed = true;
            Paint(box);
        }
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1 && box.pressed) {
            box.pressed = false;
            if (OnButton(box, event.xbutton.x, event.xbutton.y)) box.done = true; // released where pressed
            Paint(box);
        }
        break;
    case ClientMessage: // the window manager's close button
        if (event.xclient.message_type == s->atom.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == s->atom.wmDeleteWindow)
            box.done = true;
        break;
    default:
        break;
    }
}

void HandleBoxEvent(void *context, const XEvent &event) { HandleBoxEvent(*static_cast<Box *>(context), event); }

// Handles events until the box is answered; false when the connection broke first. Events of
// other windows go their usual way (their paint requests wait in their queue).
bool RunBox(Box &box) {
    X11State *s = X11();
    X11Modal modal{box.xid, HandleBoxEvent, &box};
    s->modal = &modal;
    bool working = true;
    while (working && !box.done) {
        working = X11ReadPending(); // flushes too; nothing else may touch the connection before poll
        if (!working || box.done) break;
        struct pollfd fd = {ConnectionNumber(s->dpy), POLLIN, 0};
        if (::poll(&fd, 1, -1) < 0 && errno != EINTR) working = false;
    }
    s->modal = nullptr;
    return working;
}

} // namespace

bool X11MessageBox(HWND, HWND owner, const char *text, const char *title, ULONG, ULONG style, ULONG *button) {
    if (X11OnOwnerThread() && X11()->ioError) X11ReportLost(); // broke since the loop last looked
    if (!X11Usable()) return false;
    Box box;
    bool shown = CreateBox(box, text, title != nullptr ? title : "Error", style, owner) && RunBox(box);
    if (X11()->ioError) {
        // The display went away under the box: the core says the text another way.
        if (box.draw != nullptr) XftDrawDestroy(box.draw);
        X11ReportLost();
        return false;
    }
    DestroyBox(box);
    *button = shown ? MBID_OK : MBID_ERROR;
    return true;
}
