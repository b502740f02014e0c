// The fixture of the x11 backend's tests: one Xvfb per test program, the layer on it
// (OS2_PM=x11, DISPLAY of that server) with a fresh state per test, a connection of the test's
// own to look at the screen, and a way to run the PM message loop until something shows.
#pragma once

#define INCL_WIN
#include <os2.h>

// GoogleTest before Xlib, whose macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "testsupport/sandbox.h"
#include "platform/pm/core/pm_inspect.h"
#include "x_inspect.h"
#include "xvfb_server.h"

#include <functional>
#include <memory>
#include <string>

class X11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Drops the layer's state and display; the next call opens a new connection, with a fresh
    // message queue for the calling thread. The test's own connection stays.
    void RestartLayer();

    // Runs the calling thread's message loop (WinGetMsg, WinDispatchMsg) until done() holds or
    // about ten seconds pass; returns done(). Waiting is for the display, not a measure of speed.
    bool PumpUntil(const std::function<bool()> &done);
    // Runs the loop until what the display sent so far has been handled.
    void PumpBriefly();

    // The wait window as the stub makes it, placed and shown on the 1024x768 screen.
    struct StdWindow {
        HWND frame = NULLHANDLE;
        HWND client = NULLHANDLE;
    };
    static StdWindow ShowWaitWindow(const char *text = "Please wait while Vornix unpacks itself...");

    // Writes a screenshot of the whole display into the build folder as NAME.png.
    void Screenshot(const std::string &name);

    static const std::string &DisplayName() { return display_; }
    x11test::XInspector &screen() { return *inspector_; }
    HAB hab() const { return hab_; }

private:
    static x11test::XvfbServer *server_;
    static std::string display_;
    static std::string why_;
    std::unique_ptr<vxtest::ScopedEnv> displayEnv_, pmEnv_, screenEnv_;
    std::unique_ptr<x11test::XInspector> inspector_;
    HAB hab_ = NULLHANDLE;
    HWND pumpWindow_ = NULLHANDLE;
};

// LSAN_OPTIONS for programs the tests start: a leak inside fontconfig is not theirs.
std::string LsanOptionsForChildren();

// Colour tests: a pixel's channels all at most / at least a bound.
bool IsDark(uint32_t rgb, int atMost = 0x40);
bool IsWhite(uint32_t rgb);
