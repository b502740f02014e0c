// The wait window on a real display: where it is, how it looks, that it is painted through the
// message loop, and that it goes away.
#include "x11_test_support.h"

#include <algorithm>

namespace {

using X11WaitWindowTest = X11Test;

// A bounding box with inclusive edges that starts inside out, so the first pixel taken in sets all
// four sides through min and max. Until then right stays -1, which is what empty() tests.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

// The bounding box of the dark pixels of an image.
Box DarkPixels(const std::vector<uint32_t> &pixels, int width) {
    Box box;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (!IsDark(pixels[i], 0x80)) continue;
        // Turns the row-by-row index back into a column and a row: with a width of 592, index 1194
        // is x 10, y 2. The width must be the one the pixels were grabbed with.
        int x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

TEST_F(X11WaitWindowTest, IsMappedUndecoratedCentredWhiteWithBlackTextAndFocused) {
    StdWindow w = ShowWaitWindow();
    ASSERT_NE(w.frame, NULLHANDLE);
    x11test::TopWindow top;
    // The size is looked up first because it fills top, whose id the focus is then compared with.
    // Both must hold in the same round.
    ASSERT_TRUE(PumpUntil([&]() { return screen().FindBySize(600, 80, &top) && screen().Focus() == top.id; }))
        << "no focused 600x80 window on " << DisplayName();
    // (1024 - 600) / 2 is 212 and (768 - 80) / 2 is 344. A centred window has the same y in both
    // systems, so this cannot reveal a missing flip; PmPositionsBecomeXPositions can.
    EXPECT_EQ(top.x, 212);
    EXPECT_EQ(top.y, 344) << "PM's y 344 from the bottom of 768 is X's 344 from the top";
    EXPECT_TRUE(top.viewable);
    EXPECT_TRUE(top.asksNoDecorations) << "a dialog border only: no title bar";
    EXPECT_TRUE(top.name.empty());

    // The client, inside the border: white, with black text centred both ways.
    const int inset = 4, width = 600 - 2 * inset, height = 80 - 2 * inset;
    std::vector<uint32_t> client;
    auto painted = [&]() {
        client = screen().Grab(top.x + inset, top.y + inset, width, height);
        return !DarkPixels(client, width).empty();
    };
    ASSERT_TRUE(PumpUntil(painted)) << "the text was never drawn";
    size_t white = static_cast<size_t>(std::count_if(client.begin(), client.end(), IsWhite));
    EXPECT_GT(white, client.size() * 8 / 10) << "the background is white";
    Box text = DarkPixels(client, width);
    // The middle of the text may be up to six pixels away from 296 across and 36 down, as letters
    // do not fill their cells evenly.
    EXPECT_LE(std::abs((text.left + text.right) / 2 - width / 2), 6) << "centred across";
    EXPECT_LE(std::abs((text.top + text.bottom) / 2 - height / 2), 6) << "centred up and down";
    EXPECT_GT(text.right - text.left, 200) << "the whole sentence, not a glyph or two";
    EXPECT_GE(text.bottom - text.top, 8) << "a 9-point font on 96 dpi";
    Screenshot("x11-wait-window");

    PmWindowInfo info;
    ASSERT_TRUE(PmInspectWindow(w.client, &info));
    EXPECT_NE(std::find(info.dispatched.begin(), info.dispatched.end(), static_cast<ULONG>(WM_PAINT)),
              info.dispatched.end())
        << "painting goes through WinDispatchMsg";

    // CountTopLevel also counts unmapped windows, so merely hiding the frame would pass the size
    // search but not the drop by one. No message loop runs in between: the destruction must have
    // reached the server by the time of these checks.
    size_t before = screen().CountTopLevel();
    ASSERT_TRUE(WinDestroyWindow(w.frame));
    EXPECT_FALSE(screen().FindBySize(600, 80, &top)) << "gone after WinDestroyWindow";
    EXPECT_EQ(screen().CountTopLevel(), before - 1) << "the X window itself is destroyed";
}

TEST_F(X11WaitWindowTest, IsPaintedAgainWhenUncovered) {
    StdWindow w = ShowWaitWindow();
    x11test::TopWindow top;
    ASSERT_TRUE(PumpUntil([&]() { return screen().FindBySize(600, 80, &top); }));
    auto whiteAt = [&](int x, int y) { return IsWhite(screen().Pixel(x, y)); };
    // Ten pixels in is past the 4-pixel border and clear of the centred text. Waiting for white
    // here makes the later non-white reading proof of the cover.
    ASSERT_TRUE(PumpUntil([&]() { return whiteAt(top.x + 10, top.y + 10); }));

    // A black window of another client covers the wait window, then goes away.
    Display *dpy = screen().dpy();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    // Reaches ten pixels past the wait window on each side: 600 + 20 by 80 + 20. The mask names
    // the two fields of a that the server is to use.
    Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), top.x - 10, top.y - 10, 620, 100, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    EXPECT_FALSE(whiteAt(top.x + 10, top.y + 10));
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);

    // Taken before the loop runs again; afterwards the repaint could already be in this count, and
    // no increase would be seen.
    PmWindowInfo before;
    ASSERT_TRUE(PmInspectWindow(w.client, &before));
    auto paints = [](const PmWindowInfo &i) { return std::count(i.dispatched.begin(), i.dispatched.end(), WM_PAINT); };
    EXPECT_TRUE(PumpUntil([&]() {
        PmWindowInfo now;
        PmInspectWindow(w.client, &now);
        // The list can already hold WM_PAINT from the first showing, so only a higher count proves
        // a new one. White could come from a background fill alone; the dark pixels show that the
        // text is back.
        return paints(now) > paints(before) && whiteAt(top.x + 10, top.y + 10) &&
               !DarkPixels(screen().Grab(top.x + 4, top.y + 4, 592, 72), 592).empty();
    })) << "the uncovered window is painted again through the message loop";
    WinDestroyWindow(w.frame);
}

TEST_F(X11WaitWindowTest, PresentationParametersDecideTheColours) {
    ULONG flags = FCF_DLGBORDER;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, SS_TEXT | DT_CENTER | DT_VCENTER,
                                    NULLHANDLE, 0, &client);
    ULONG background = 0x204080, foreground = 0xFFFF00;
    WinSetPresParam(client, PP_BACKGROUNDCOLOR, 4, &background);
    WinSetPresParam(client, PP_FOREGROUNDCOLOR, 4, &foreground);
    WinSetPresParam(client, PP_FONTNAMESIZE, 16, const_cast<char *>("12.WarpSans Bold"));
    WinSetWindowText(client, "MMMMMMMM");
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 60, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    x11test::TopWindow top;
    std::vector<uint32_t> pixels;
    auto painted = [&]() {
        if (!screen().FindBySize(300, 60, &top)) return false;
        pixels = screen().Grab(top.x + 4, top.y + 4, 292, 52);
        // Only exact matches count, not blended glyph edges; the broad letters have strokes enough
        // to give more than 20.
        return std::count(pixels.begin(), pixels.end(), 0xFFFF00u) > 20;
    };
    EXPECT_TRUE(PumpUntil(painted)) << "text in the foreground colour";
    EXPECT_GT(static_cast<size_t>(std::count(pixels.begin(), pixels.end(), 0x204080u)), pixels.size() * 7 / 10)
        << "the background colour";
    WinDestroyWindow(frame);
}

TEST_F(X11WaitWindowTest, ShowingRaisesItAboveOtherWindows) {
    ULONG flags = FCF_DLGBORDER;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, SS_TEXT, NULLHANDLE, 0, &client);
    ULONG white = 0xFFFFFF;
    WinSetPresParam(client, PP_BACKGROUNDCOLOR, 4, &white);
    // Another program's window comes after it, so above it, where it will be shown.
    Display *dpy = screen().dpy();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    // Spans 100 to 924 across and 300 to 500 down, so it hides the whole area the frame will take,
    // 212 to 812 by 344 to 424.
    Window other = XCreateWindow(dpy, DefaultRootWindow(dpy), 100, 300, 824, 200, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, other);
    XSync(dpy, False);
    WinSetWindowPos(frame, HWND_TOP, 212, 344, 600, 80, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    x11test::TopWindow top;
    EXPECT_TRUE(PumpUntil([&]() {
        return screen().FindBySize(600, 80, &top) && IsWhite(screen().Pixel(top.x + 10, top.y + 10));
    })) << "the wait window is on top";
    XDestroyWindow(dpy, other);
    XSync(dpy, False);
    WinDestroyWindow(frame);
}

// PM measures y from the bottom of the screen to a window's lower edge, X from the top to its
// upper edge, so y becomes 768 - y - cy: 768 - 200 - 60 is 508 in the last case. x is unchanged,
// even when negative.
TEST_F(X11WaitWindowTest, PmPositionsBecomeXPositions) {
    struct Case {
        LONG x, y, cx, cy; // PM: lower-left corner on a 1024x768 screen
        int xx, xy;        // X: upper-left corner
    } cases[] = {
        {212, 344, 600, 80, 212, 344},
        {0, 0, 100, 50, 0, 718},         // the bottom-left corner of the screen
        {924, 718, 100, 50, 924, 0},     // the top-right corner
        {-5, 200, 300, 60, -5, 508},     // sticking out on the left
    };
    for (const Case &c : cases) {
        ULONG flags = FCF_DLGBORDER;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, SS_TEXT, NULLHANDLE, 0, &client);
        ASSERT_NE(frame, NULLHANDLE);
        WinSetWindowPos(frame, HWND_TOP, c.x, c.y, c.cx, c.cy, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        x11test::TopWindow top;
        EXPECT_TRUE(PumpUntil([&]() { return screen().FindBySize(c.cx, c.cy, &top); })) << c.x << "," << c.y;
        EXPECT_EQ(top.x, c.xx) << c.x << "," << c.y;
        EXPECT_EQ(top.y, c.xy) << c.x << "," << c.y;
        // Two cases share the size 100x50, so this frame must be gone before the next round, or
        // the search could find the old one.
        WinDestroyWindow(frame);
    }
}

// Each restart closes the connection, and the next one is often given the same address. Xlib
// keeps per-display records of its extensions keyed by that address: a record left over from
// the closed connection would send the new one's text requests with stale opcodes.
TEST_F(X11WaitWindowTest, TextIsDrawnAfterTheDisplayWasReopenedManyTimes) {
    // Whether an address comes back is up to the allocator, hence the many rounds. Round 0 draws
    // on the connection made in SetUp; reopened ones are tested from round 1 on.
    for (int round = 0; round < 20; ++round) {
        StdWindow w = ShowWaitWindow();
        x11test::TopWindow top;
        bool drawn = PumpUntil([&]() {
            return screen().FindBySize(600, 80, &top) &&
                   !DarkPixels(screen().Grab(top.x + 4, top.y + 4, 592, 72), 592).empty();
        });
        ASSERT_TRUE(drawn) << "round " << round;
        WinDestroyWindow(w.frame);
        ASSERT_NO_FATAL_FAILURE(RestartLayer());
    }
}

// These are the default sizes of XvfbServer::Start, on which the fixed coordinates in the other
// tests rest.
TEST_F(X11WaitWindowTest, ScreenSizeIsTheDisplays) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
}

} // namespace
