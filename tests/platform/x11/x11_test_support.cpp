// See x11_test_support.h.
#include "x11_test_support.h"
#include "testsupport/layer_reset.h"

#include <chrono>
#include <cstdlib>
#include <thread>

// Shares one virtual X server among the tests of a suite and restarts the PM layer on it for each
// test. When the server cannot start, the reason is kept and SetUp skips the tests instead of
// failing them. The environment must name the display before the layer is restarted, and the layer
// is reset before the server ends. Tests then wait in PumpUntil, which alternates between checking
// a condition and dispatching messages on the calling thread.
x11test::XvfbServer *X11Test::server_ = nullptr;
std::string X11Test::display_;
std::string X11Test::why_;

namespace {

constexpr ULONG kPumpSentinel = WM_USER + 0x7E1;
constexpr int kPumpRounds = 500; // of 20 ms each

} // namespace

// LeakSanitizer asks a program for suppressions of its own: the same as the file the tests'
// children get (LsanOptionsForChildren).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The options are joined with a colon, so "verbosity=1" becomes "verbosity=1:suppressions=...". An
// empty variable counts as unset, which avoids a leading colon.
std::string LsanOptionsForChildren() {
    std::string options = "suppressions=" VX_SOURCE_DIR "/tests/platform/x11/lsan.supp";
    const char *old = std::getenv("LSAN_OPTIONS");
    return old != nullptr && *old != '\0' ? std::string(old) + ":" + options : options;
}

bool IsDark(uint32_t rgb, int atMost) {
    return static_cast<int>((rgb >> 16) & 0xFF) <= atMost && static_cast<int>((rgb >> 8) & 0xFF) <= atMost &&
           static_cast<int>(rgb & 0xFF) <= atMost;
}

bool IsWhite(uint32_t rgb) { return (rgb & 0xFFFFFF) == 0xFFFFFF; }

void X11Test::SetUpTestSuite() {
    // The tests answer message boxes from a second thread, on a connection of its own.
    XInitThreads();
    server_ = new x11test::XvfbServer;
    if (server_->Start()) {
        display_ = server_->display();
    } else {
        why_ = server_->why();
        delete server_;
        server_ = nullptr;
    }
}

// The layer goes first, because Xlib by default ends the whole process when a connection breaks
// under it. Deleting a null server_ is harmless when none was started.
void X11Test::TearDownTestSuite() {
    vxtest::ResetLayerForTests();
    delete server_;
    server_ = nullptr;
    display_.clear();
}

void X11Test::SetUp() {
    if (server_ == nullptr) GTEST_SKIP() << "no virtual display: " << why_;
    displayEnv_ = std::make_unique<vxtest::ScopedEnv>("DISPLAY", display_.c_str());
    pmEnv_ = std::make_unique<vxtest::ScopedEnv>("OS2_PM", "x11");
    screenEnv_ = std::make_unique<vxtest::ScopedEnv>("OS2_SCREEN", nullptr);
    ASSERT_NO_FATAL_FAILURE(RestartLayer());
    inspector_ = std::make_unique<x11test::XInspector>();
    ASSERT_TRUE(inspector_->Open(display_));
}

void X11Test::RestartLayer() {
    vxtest::ResetLayerForTests();
    ASSERT_STREQ(PmBackendName(), "x11") << "the layer does not use " << display_;
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, NULLHANDLE);
    ASSERT_NE(WinCreateMsgQueue(hab_, 0), NULLHANDLE);
    pumpWindow_ = WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_BOTTOM, 0, nullptr,
                                  nullptr);
    ASSERT_NE(pumpWindow_, NULLHANDLE);
}

// GoogleTest also calls this after a skipped or failed SetUp, so each pointer may still be empty.
// The layer is reset while its environment settings are still held.
void X11Test::TearDown() {
    inspector_.reset();
    vxtest::ResetLayerForTests();
    displayEnv_.reset();
    pmEnv_.reset();
    screenEnv_.reset();
}

bool X11Test::PumpUntil(const std::function<bool()> &done) {
    for (int round = 0; round < kPumpRounds; ++round) {
        if (done()) return true;
        // A post from another thread ends the round; X events are handled while it waits.
        HWND target = pumpWindow_;
        // WinGetMsg blocks while the queue is empty, so without this post a quiet display would
        // keep done() from being asked again.
        std::thread poster([target]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            WinPostMsg(target, kPumpSentinel, nullptr, nullptr);
        });
        QMSG qmsg{};
        // WM_QUIT makes WinGetMsg return false, which ends only this round. The sentinel is told
        // by window and number together and is not dispatched.
        while (WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0)) {
            if (qmsg.hwnd == pumpWindow_ && qmsg.msg == kPumpSentinel) break;
            WinDispatchMsg(hab_, &qmsg);
        }
        // Joined in each round, since destroying a joinable thread ends the program.
        poster.join();
    }
    return done();
}

void X11Test::PumpBriefly() {
    int rounds = 0;
    // The count passes 3 on the fourth call, so three rounds run, about 60 ms.
    PumpUntil([&rounds]() { return ++rounds > 3; });
}

X11Test::StdWindow X11Test::ShowWaitWindow(const char *text) {
    StdWindow w;
    ULONG flags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
    w.frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flags, WC_STATIC, nullptr,
                                 SS_TEXT | DT_CENTER | DT_VCENTER, NULLHANDLE, 0, &w.client);
    ULONG black = 0x000000, white = 0xFFFFFF;
    WinSetPresParam(w.client, PP_FOREGROUNDCOLOR, 4, &black);
    WinSetPresParam(w.client, PP_BACKGROUNDCOLOR, 4, &white);
    WinSetPresParam(w.client, PP_FONTNAMESIZE, 16, const_cast<char *>("9.WarpSans Bold"));
    WinSetWindowText(w.client, text);
    LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    // Shown last, so that the first paint already has the colours, font and text. Nothing is
    // pumped here; the caller must run the loop and destroy the frame.
    WinSetWindowPos(w.frame, HWND_TOP, (cx - 600) / 2, (cy - 80) / 2, 600, 80,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    return w;
}

void X11Test::Screenshot(const std::string &name) {
    std::string path = std::string(VX_TEST_BIN_DIR) + "/" + name + ".png";
    EXPECT_TRUE(inspector_->SaveScreenshot(path)) << "cannot write " << path;
}
