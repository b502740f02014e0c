// The message loop on a real display: WinGetMsg sleeps on the X connection and the queue's
// wake-up together, so posts from another thread wake it and X events keep being handled;
// closing a frame ends the loop as PM's frame does; and how auto chooses the display.
#include "x11_test_support.h"
#include "testsupport/layer_reset.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using X11MessageLoopTest = X11Test;

HWND ResultWindow() {
    return WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_BOTTOM, 0, nullptr, nullptr);
}

TEST_F(X11MessageLoopTest, PostFromAnotherThreadWakesTheLoopWhileAWindowIsShown) {
    StdWindow w = ShowWaitWindow();
    HWND result = ResultWindow();
    ASSERT_NE(result, NULLHANDLE);
    std::thread worker([result]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the loop is asleep by then
        WinPostMsg(result, WM_USER, reinterpret_cast<MPARAM>(15019), nullptr);
    });
    QMSG qmsg{};
    ULONG code = 0;
    int others = 0;
    while (WinGetMsg(hab(), &qmsg, NULLHANDLE, 0, 0)) {
        bool done = qmsg.hwnd == result && qmsg.msg == WM_USER;
        if (done) code = static_cast<ULONG>(reinterpret_cast<uintptr_t>(qmsg.mp1));
        else ++others;
        WinDispatchMsg(hab(), &qmsg);
        if (done) break;
    }
    worker.join();
    EXPECT_EQ(code, 15019u);
    EXPECT_GT(others, 0) << "the window's paint messages came through the same loop";
    WinDestroyWindow(w.frame);
}

// Nothing but the display wakes the loop here: an expose must not wait in a buffer while the
// loop sleeps.
TEST_F(X11MessageLoopTest, PaintArrivesWithNothingElseToWakeTheLoop) {
    for (int round = 0; round < 10; ++round) {
        StdWindow w = ShowWaitWindow();
        HWND result = ResultWindow();
        std::atomic<bool> painted{false};
        std::thread watchdog([&]() { // only when the paint never comes
            for (int i = 0; i < 1000 && !painted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            WinPostMsg(result, WM_USER, nullptr, nullptr);
        });
        QMSG qmsg{};
        bool paintFirst = false;
        while (WinGetMsg(hab(), &qmsg, NULLHANDLE, 0, 0)) {
            if (qmsg.hwnd == result) break;
            if (qmsg.hwnd == w.client && qmsg.msg == WM_PAINT && !painted) {
                paintFirst = true;
                painted = true;
            }
            WinDispatchMsg(hab(), &qmsg);
        }
        watchdog.join();
        EXPECT_TRUE(paintFirst) << "round " << round;
        WinDestroyWindow(w.frame);
        WinDestroyWindow(result);
    }
}

TEST_F(X11MessageLoopTest, XEventsAreHandledWhilePostsKeepComing) {
    HWND result = ResultWindow();
    std::atomic<bool> painted{false}, stop{false};
    std::atomic<int> handled{0};
    // The worker posts again each time the loop has handled its last post, until the paint came.
    std::thread worker([&]() {
        int posted = 0;
        while (!stop && posted < 5000) {
            if (handled.load() < posted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            WinPostMsg(result, WM_USER + 1, nullptr, nullptr);
            ++posted;
        }
        WinPostMsg(result, WM_USER + 2, nullptr, nullptr);
    });
    StdWindow w = ShowWaitWindow();
    QMSG qmsg{};
    while (WinGetMsg(hab(), &qmsg, NULLHANDLE, 0, 0)) {
        if (qmsg.hwnd == result && qmsg.msg == WM_USER + 2) break;
        if (qmsg.hwnd == result) ++handled;
        if (qmsg.hwnd == w.client && qmsg.msg == WM_PAINT && !painted) {
            painted = true;
            stop = true;
        }
        WinDispatchMsg(hab(), &qmsg);
    }
    worker.join();
    EXPECT_TRUE(painted) << "the expose became a paint message among " << handled.load() << " posts";
    WinDestroyWindow(w.frame);
}

TEST_F(X11MessageLoopTest, ClosingTheWaitWindowEndsTheLoopWithWmQuit) {
    StdWindow w = ShowWaitWindow();
    x11test::TopWindow top;
    ASSERT_TRUE(PumpUntil([&]() { return screen().FindBySize(600, 80, &top); }));
    screen().SendDeleteWindow(top.id);
    QMSG qmsg{};
    bool sawClose = false;
    while (WinGetMsg(hab(), &qmsg, NULLHANDLE, 0, 0)) {
        sawClose = sawClose || (qmsg.hwnd == w.frame && qmsg.msg == WM_CLOSE);
        WinDispatchMsg(hab(), &qmsg);
    }
    EXPECT_TRUE(sawClose);
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
    WinDestroyWindow(w.frame);
}

TEST_F(X11MessageLoopTest, AutoChoosesTheDisplayWhenItAnswers) {
    struct Case {
        const char *pm;      // OS2_PM, null: unset
        bool display;        // DISPLAY set to the test's server
        const char *backend;
    } cases[] = {
        {"auto", true, "x11"}, {nullptr, true, "x11"}, {"x11", true, "x11"},
        {"headless", true, "headless"}, {"auto", false, "headless"}, {"x11", false, "headless"},
    };
    for (const Case &c : cases) {
        vxtest::ScopedEnv pm("OS2_PM", c.pm);
        vxtest::ScopedEnv display("DISPLAY", c.display ? DisplayName().c_str() : nullptr);
        vxtest::ResetLayerForTests();
        EXPECT_STREQ(PmBackendName(), c.backend) << (c.pm ? c.pm : "(unset)") << (c.display ? " with" : " without")
                                                 << " DISPLAY";
    }
}

} // namespace
