// WinMessageBox on a real display: a fixed-size dialog centred on the screen with the title
// in the title bar, the error icon, wrapped text and one default OK button that every usual way
// of answering presses.
#include "x11_test_support.h"

#include <os2res.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using X11MessageBoxTest = X11Test;

// The title is also the search key: ShowBox gives it to WinMessageBox, and the answering thread
// finds the box by that name.
constexpr const char *kTitle = "Vornix: Error";
constexpr const char *kShortText = "Vornix is not installed.";
constexpr const char *kLongText =
    "This archive needs the Vornix installer, which is not installed on this system and could not be "
    "unpacked from the archive either. Please install Vornix first, then start this archive again.";
// The style the tests use by default; ErrorIconOnlyWithMbError leaves MB_ERROR out to show that
// the icon depends on it.
constexpr ULONG kErrorStyle = MB_OK | MB_ERROR | MB_MOVEABLE;

// Red must be above 160 with green and blue both below 96, so 0xCC0000 counts while white fails on
// its green and dark text on its red.
bool IsRed(uint32_t rgb) { return ((rgb >> 16) & 0xFF) > 0xA0 && ((rgb >> 8) & 0xFF) < 0x60 && (rgb & 0xFF) < 0x60; }

// What the answering side saw of the box before it answered.
struct Seen {
    bool found = false;
    // Stays false when no dark pixel came in time; pixels then holds the last grab all the same.
    bool painted = false;
    x11test::TopWindow box;
    Window focus = 0;
    std::vector<uint32_t> pixels; // the box's contents
};

// Waits on a connection of its own for the box titled title, looks at it, then answers with
// answer(inspector, box).
Seen Answer(const std::string &display, const char *title,
            const std::function<void(x11test::XInspector &, const x11test::TopWindow &)> &answer,
            const std::string &screenshot = "") {
    Seen seen;
    x11test::XInspector x;
    if (!x.Open(display)) return seen;
    // Up to 500 looks 20 ms apart, about ten seconds. The box must have the keyboard focus as well
    // as exist, because the window can be there before the focus reaches it.
    for (int round = 0; round < 500 && !seen.found; ++round) {
        seen.found = x.FindByName(title, &seen.box) && x.Focus() == seen.box.id;
        if (!seen.found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A box that never got the focus is still looked at and answered, so the test can report the
    // wrong focus instead of a missing box. Only when there is no such window does this return
    // without answering.
    if (!seen.found && !x.FindByName(title, &seen.box)) return seen;
    seen.found = true;
    seen.focus = x.Focus();
    // Painting is done once the button's outline shows at the bottom.
    for (int round = 0; round < 250 && !seen.painted; ++round) {
        // Grabbed by screen position, row by row from the top, which is the layout OkButtonPoint
        // indexes. The wait ends at the first dark pixel anywhere in the box, or after about five
        // seconds.
        seen.pixels = x.Grab(seen.box.x, seen.box.y, seen.box.width, seen.box.height);
        seen.painted = std::any_of(seen.pixels.begin(), seen.pixels.end(), [](uint32_t p) { return IsDark(p); });
        if (!seen.painted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!screenshot.empty()) x.SaveScreenshot(std::string(VX_TEST_BIN_DIR) + "/" + screenshot + ".png");
    // The answer is given even to an unpainted box, since WinMessageBox in the other thread
    // returns only once it is answered; ShowBox reports the missing paint afterwards.
    answer(x, seen.box);
    return seen;
}

// WinMessageBox holds the calling thread until the box is answered, so the looking and answering
// run in a second thread, started before the call. Everything that thread records is about the box
// while it was open, and the caller can check it after the box has gone.
ULONG ShowBox(const char *text, ULONG style, const std::string &display,
              const std::function<void(x11test::XInspector &, const x11test::TopWindow &)> &answer, Seen *seen,
              const std::string &screenshot = "") {
    std::thread user([&]() { *seen = Answer(display, kTitle, answer, screenshot); });
    ULONG result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, kTitle, 1, style);
    // The thread writes *seen and whatever answer captured by reference, so none of it may be read
    // before this join.
    user.join();
    // A box that was not found passes here; each caller checks found itself.
    EXPECT_TRUE(!seen->found || seen->painted) << "the box was left unpainted: " << text;
    return result;
}


// A point inside the OK button: found from below, where its dark outline starts.
bool OkButtonPoint(const x11test::TopWindow &box, const std::vector<uint32_t> &pixels, int *x, int *y) {
    // Goes up the middle column from the bottom row and stops above the lower half, so text or
    // icon higher up cannot be taken for the button. In a box 300 wide and 140 high it looks at
    // column 150, rows 139 to 71; an outline met at row 120 gives the point (130, 114), past the
    // outline and left of the middle.
    int col = box.width / 2;
    for (int row = box.height - 1; row > box.height / 2; --row) {
        if (IsDark(pixels[static_cast<size_t>(row) * static_cast<size_t>(box.width) + static_cast<size_t>(col)], 0x50)) {
            *x = col - 20;
            *y = row - 6;
            return true;
        }
    }
    // Without an outline *x and *y keep their old values, so callers must test the result before
    // using the point.
    return false;
}

void ClickOk(x11test::XInspector &x, const x11test::TopWindow &box, const std::vector<uint32_t> &pixels) {
    int bx = 0, by = 0;
    if (OkButtonPoint(box, pixels, &bx, &by)) x.Click(box.id, bx, by);
}

// Enter answers the box at once, and the checks then run on what was recorded before it. Only the
// count of windows at the end looks at the screen as it is afterwards.
TEST_F(X11MessageBoxTest, IsACentredFixedDialogWithTitleIconTextAndFocus) {
    Seen seen;
    ULONG result = ShowBox(
        kShortText, kErrorStyle, DisplayName(),
        [](x11test::XInspector &x, const x11test::TopWindow &box) { x.PressKey(box.id, "Return"); }, &seen,
        "x11-message-box");
    EXPECT_EQ(result, MBID_OK);
    ASSERT_TRUE(seen.found) << "no window titled " << kTitle;
    const x11test::TopWindow &box = seen.box;
    EXPECT_EQ(seen.focus, box.id) << "the box takes the keyboard";
    EXPECT_TRUE(box.isDialog);
    EXPECT_TRUE(box.fixedSize);
    EXPECT_FALSE(box.asksNoDecorations) << "the title belongs in the window manager's title bar";
    // The test screen is 1024 by 768. One pixel of slack allows for odd sizes: a width of 301
    // leaves 723, and half of that is 361 or 362.
    EXPECT_LE(std::abs(box.x - (1024 - box.width) / 2), 1) << "centred across";
    EXPECT_LE(std::abs(box.y - (768 - box.height) / 2), 1) << "centred up and down";
    // The sizes must match before the pixels are compared, because std::equal reads as many values
    // from the program's icon as box.icon holds.
    ASSERT_EQ(box.iconWidth, static_cast<int>(Os2ProgramIcon.width)) << "the window icon is the program's";
    ASSERT_EQ(box.iconHeight, static_cast<int>(Os2ProgramIcon.height));
    EXPECT_TRUE(std::equal(box.icon.begin(), box.icon.end(), Os2ProgramIcon.argb));
    EXPECT_TRUE(std::any_of(seen.pixels.begin(), seen.pixels.end(), IsRed)) << "the error icon";
    EXPECT_EQ(screen().CountTopLevel(), 0u) << "the box is destroyed once answered";
}

TEST_F(X11MessageBoxTest, EveryWayOfAnsweringPressesOk) {
    struct Case {
        const char *how;
        // Gets a fresh grab of the box besides the window, which only the click on OK needs in
        // order to find the button.
        std::function<void(x11test::XInspector &, const x11test::TopWindow &, const std::vector<uint32_t> &)> act;
    } cases[] = {
        {"Enter", [](x11test::XInspector &x, const x11test::TopWindow &b, const std::vector<uint32_t> &) {
             x.PressKey(b.id, "Return");
         }},
        {"keypad Enter", [](x11test::XInspector &x, const x11test::TopWindow &b, const std::vector<uint32_t> &) {
             x.PressKey(b.id, "KP_Enter");
         }},
        {"Space", [](x11test::XInspector &x, const x11test::TopWindow &b, const std::vector<uint32_t> &) {
             x.PressKey(b.id, "space");
         }},
        {"Escape", [](x11test::XInspector &x, const x11test::TopWindow &b, const std::vector<uint32_t> &) {
             x.PressKey(b.id, "Escape");
         }},
        {"a click on OK", [](x11test::XInspector &x, const x11test::TopWindow &b, const std::vector<uint32_t> &p) {
             ClickOk(x, b, p);
         }},
        {"closing the window", [](x11test::XInspector &x, const x11test::TopWindow &b, const std::vector<uint32_t> &) {
             x.SendDeleteWindow(b.id);
         }},
    };
    // Each way gets a box of its own. With OK as the only button, Escape and closing the window
    // must give MBID_OK too.
    for (const Case &c : cases) {
        Seen seen;
        ULONG result = ShowBox(
            kShortText, kErrorStyle, DisplayName(),
            [&c](x11test::XInspector &x, const x11test::TopWindow &box) {
                // Other keys and clicks beside the button do nothing: the box is still there after them.
                x.PressKey(box.id, "a");
                x.Click(box.id, 2, 2);
                x.PressKey(box.id, "Tab");
                // Grabbed again after the Tab, so the button is looked for in the box as it is now
                // drawn.
                std::vector<uint32_t> now = x.Grab(box.x, box.y, box.width, box.height);
                c.act(x, box, now);
            },
            &seen);
        EXPECT_TRUE(seen.found) << c.how;
        EXPECT_EQ(result, MBID_OK) << c.how;
        EXPECT_EQ(screen().CountTopLevel(), 0u) << c.how;
    }
}

TEST_F(X11MessageBoxTest, NonAnswersLeaveTheBoxOpen) {
    Seen seen;
    // Set in the answering thread and read after ShowBox has joined it.
    bool stillThere = false, foundButton = false;
    ULONG result = ShowBox(
        kShortText, kErrorStyle, DisplayName(),
        [&stillThere, &foundButton](x11test::XInspector &x, const x11test::TopWindow &box) {
            x.PressKey(box.id, "a");
            x.PressKey(box.id, "Tab");
            x.Click(box.id, 2, 2);
            int bx = 0, by = 0;
            std::vector<uint32_t> pixels = x.Grab(box.x, box.y, box.width, box.height);
            foundButton = OkButtonPoint(box, pixels, &bx, &by);
            if (foundButton) x.Drag(box.id, bx, by, 2, 2); // pressed, then dragged off
            // The box handles events in order: once it has answered a later Enter, the earlier
            // input would have closed it already had it counted.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            x11test::TopWindow again;
            // Looked up by title before the Enter below, which closes the box and lets
            // WinMessageBox return.
            stillThere = x.FindByName(kTitle, &again);
            x.PressKey(box.id, "Return");
        },
        &seen);
    EXPECT_EQ(result, MBID_OK);
    EXPECT_TRUE(foundButton);
    EXPECT_TRUE(stillThere) << "a key that is no answer, a click beside the button, or one dragged off it";
}

TEST_F(X11MessageBoxTest, LongTextIsWrappedToAReadableWidth) {
    auto enter = [](x11test::XInspector &x, const x11test::TopWindow &box) { x.PressKey(box.id, "Return"); };
    // The one-line box gives the height that each longer text must exceed.
    Seen shortBox;
    ShowBox(kShortText, kErrorStyle, DisplayName(), enter, &shortBox);
    ASSERT_TRUE(shortBox.found);
    // A directory path in a message has no blanks to break at: it is broken where it must be.
    std::string path = "Your version in \"C:\\";
    // The 24 names add 350 characters without a blank: ten of 14 and fourteen of 15, backslashes
    // included.
    for (int i = 0; i < 24; ++i) path += "SUBDIRECTORY" + std::to_string(i) + "\\";
    path += "\" is too old.";
    // The third text is short, so its extra height can come only from its own line breaks, one
    // "\n" and one "\r\n".
    struct Case {
        const char *name;
        std::string text;
        const char *screenshot;
    } cases[] = {
        {"sentences", kLongText, "x11-message-box-long"},
        {"a path without blanks", path, ""},
        {"lines of their own", "First line.\nSecond line.\r\nThird line.", ""},
    };
    for (const Case &c : cases) {
        Seen longBox;
        EXPECT_EQ(ShowBox(c.text.c_str(), kErrorStyle, DisplayName(), enter, &longBox, c.screenshot), MBID_OK)
            << c.name;
        ASSERT_TRUE(longBox.found) << c.name;
        EXPECT_LE(longBox.box.width, 560) << c.name << ": about sixty characters a line, not one long line";
        EXPECT_GT(longBox.box.height, shortBox.box.height) << c.name << ": the text takes several lines";
    }
}

// ShowBox also expects the box to have been painted; without that, finding no red would prove
// nothing, as a blank box has none either.
TEST_F(X11MessageBoxTest, ErrorIconOnlyWithMbError) {
    Seen plain;
    auto enter = [](x11test::XInspector &x, const x11test::TopWindow &box) { x.PressKey(box.id, "Return"); };
    EXPECT_EQ(ShowBox(kShortText, MB_OK | MB_MOVEABLE, DisplayName(), enter, &plain), MBID_OK);
    ASSERT_TRUE(plain.found);
    EXPECT_FALSE(std::any_of(plain.pixels.begin(), plain.pixels.end(), IsRed));
}

TEST_F(X11MessageBoxTest, WaitWindowStaysPaintedUnderTheBox) {
    StdWindow w = ShowWaitWindow();
    x11test::TopWindow wait;
    // The wait window belongs to this thread, so its messages must be pumped for it to appear. The
    // box is opened only once the window is on the screen.
    ASSERT_TRUE(PumpUntil([&]() { return screen().FindBySize(600, 80, &wait); }));
    Seen seen;
    auto enter = [](x11test::XInspector &x, const x11test::TopWindow &box) { x.PressKey(box.id, "Return"); };
    EXPECT_EQ(ShowBox(kShortText, kErrorStyle, DisplayName(), enter, &seen), MBID_OK);
    EXPECT_TRUE(seen.found);
    // Read after the box has gone, pumping so that a pending repaint of the wait window can be
    // handled. The point lies ten pixels in from the window's corner, where the background is
    // expected.
    EXPECT_TRUE(PumpUntil([&]() { return IsWhite(screen().Pixel(wait.x + 10, wait.y + 10)); }));
    WinDestroyWindow(w.frame);
}

} // namespace
