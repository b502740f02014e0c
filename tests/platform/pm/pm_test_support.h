// Shared pieces of the PM layer's tests: a fixture with a fresh headless layer, and a backend
// that records what the core asks of it.
#pragma once

#define INCL_WIN
#include <os2.h>

#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"
#include "platform/pm/core/backend.h"
#include "platform/pm/core/pm_inspect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Every test starts with the settings unread and no windows or queues.
class PmTest : public ::testing::Test {
protected:
    explicit PmTest(const char *mode = "headless") : pm_("OS2_PM", mode), screen_("OS2_SCREEN", nullptr) {}
    void SetUp() override { vxtest::ResetLayerForTests(); }
    void TearDown() override { vxtest::ResetLayerForTests(); }

    // The calling thread's anchor block and queue.
    HMQ MakeQueue() {
        HAB hab = WinInitialize(0);
        EXPECT_NE(hab, NULLHANDLE);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        EXPECT_NE(hmq, NULLHANDLE);
        return hmq;
    }
    static PmWindowInfo Info(HWND hwnd) {
        PmWindowInfo info;
        EXPECT_TRUE(PmInspectWindow(hwnd, &info)) << "window " << hwnd;
        return info;
    }
    static HWND ObjectWindow() {
        return WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_BOTTOM, 0, nullptr,
                               nullptr);
    }

private:
    vxtest::ScopedEnv pm_;
    vxtest::ScopedEnv screen_;
};

// What the core called, in order, as "Op hwnd" strings; with hooks a test can set.
struct Recorder {
    std::vector<std::string> calls;
    bool refuseCreate = false;
    int closes = 0;
    int eventFd = -1; // handed to the core's poll when set
    std::function<void()> beforeWait; // runs in EventDescriptors, just before the core polls
    std::function<void(const struct pollfd *, int)> onEvents;
};

Recorder &Recorded();
// A backend whose every operation is recorded in Recorded(); the screen is 800x600.
const PmBackend *RecordingBackend();
