// The display goes away while a program uses it, or never answers at all: the layer carries on
// headless (windows in memory, the message box on standard error) and neither hangs nor dies.
#include "testsupport/child_process.h"
#include "x11_test_support.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kLineTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 30000;

std::string HelperPath() { return std::string(VX_TEST_BIN_DIR) + "/x11_lost_display"; }

// A display of its own, as the test ends it.
class DisplayLostTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef __SANITIZE_THREAD__
        // Xlib itself, on one thread, unlocks the display's mutex twice when a request finds the
        // connection broken (XSync, XPending); ThreadSanitizer reports that and fails the helper.
        GTEST_SKIP() << "Xlib's handling of a broken connection trips ThreadSanitizer";
#else
        if (!server_.Start()) GTEST_SKIP() << "no virtual display: " << server_.why();
#endif
    }
    std::map<std::string, std::string> Env() const {
        return {{"DISPLAY", server_.display()}, {"OS2_PM", "x11"}, {"LSAN_OPTIONS", LsanOptionsForChildren()}};
    }
    // Starts the helper in a mode and reads the line it says once it has shown its window.
    void StartHelper(vxtest::ChildProcess &helper, const char *mode, const char *shownLine) {
        ASSERT_TRUE(helper.Start({HelperPath(), mode}, Env()));
        std::string line;
        ASSERT_TRUE(helper.ReadLine(&line, kLineTimeoutMs)) << helper.err();
        EXPECT_EQ(line, shownLine);
    }
    // Looks for a window on a connection closed again before the server ends (Xlib would end
    // this test program when its own connection broke).
    x11test::TopWindow WaitForWindow(bool (*find)(x11test::XInspector &, x11test::TopWindow *)) {
        x11test::TopWindow found;
        x11test::XInspector x;
        if (!x.Open(server_.display())) return found;
        for (int round = 0; round < 500 && !find(x, &found); ++round) ::usleep(20000);
        return found;
    }
    x11test::XvfbServer server_;
};

TEST_F(DisplayLostTest, MessageLoopGoesOnHeadlessAfterTheServerEnds) {
    vxtest::ChildProcess helper;
    ASSERT_NO_FATAL_FAILURE(StartHelper(helper, "window", "shown x11"));
    x11test::TopWindow wait = WaitForWindow([](x11test::XInspector &x, x11test::TopWindow *w) {
        return x.FindBySize(600, 80, w);
    });
    EXPECT_EQ(wait.width, 600) << "the wait window was on the display";

    server_.Stop(); // while the helper sleeps in WinGetMsg
    ASSERT_TRUE(helper.WriteStdin("go\n"));
    EXPECT_EQ(helper.Wait(kExitTimeoutMs), 0) << "out:\n" << helper.out() << "err:\n" << helper.err();
    EXPECT_NE(helper.out().find("result 7\n"), std::string::npos) << helper.out();
    EXPECT_NE(helper.out().find("window made\n"), std::string::npos) << helper.out();
    EXPECT_NE(helper.out().find("box 1 headless\n"), std::string::npos) << helper.out();
    EXPECT_NE(helper.err().find("Vornix: Error: after the display\n"), std::string::npos) << helper.err();
}

TEST_F(DisplayLostTest, OpenMessageBoxReturnsAndTheTextStillReachesTheUser) {
    vxtest::ChildProcess helper;
    ASSERT_NO_FATAL_FAILURE(StartHelper(helper, "box", "box shown x11"));
    x11test::TopWindow box = WaitForWindow([](x11test::XInspector &x, x11test::TopWindow *w) {
        return x.FindByName("Vornix: Error", w);
    });
    ASSERT_EQ(box.name, "Vornix: Error") << "the box was on the display";

    server_.Stop();
    EXPECT_EQ(helper.Wait(kExitTimeoutMs), 0) << "out:\n" << helper.out() << "err:\n" << helper.err();
    EXPECT_NE(helper.out().find("box 1 headless\n"), std::string::npos) << helper.out();
    EXPECT_NE(helper.err().find("Vornix: Error: the display goes away\n"), std::string::npos) << helper.err();
}

} // namespace

namespace {

// A "display" that accepts connections and never answers: a listening socket at the name
// Xlib tries first for a display number (Linux's abstract socket), never accepted from.
class SilentDisplay {
public:
    ~SilentDisplay() {
        if (fd_ >= 0) ::close(fd_); // pending connections are refused: a late opener gives up
    }
    bool Listen() {
        for (int number = 5000 + ::getpid() % 1000; number < 7000; ++number) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size()); // sun_path[0] = 0: abstract
            socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(number);
                return true;
            }
            ::close(fd);
        }
        return false;
    }
    const std::string &display() const { return display_; }

private:
    int fd_ = -1;
    std::string display_;
};

// In a program of its own: the thread that waits for the silent display is left behind.
TEST(DisplayThatNeverAnswersTest, ProgramStartsHeadlessInsteadOfHanging) {
    SilentDisplay silent;
    ASSERT_TRUE(silent.Listen());
    vxtest::ChildProcess helper;
    ASSERT_TRUE(helper.Start({HelperPath(), "start"}, {{"DISPLAY", silent.display()},
                                                       {"OS2_PM", "x11"},
                                                       {"LSAN_OPTIONS", LsanOptionsForChildren()}}));
    EXPECT_EQ(helper.Wait(kExitTimeoutMs), 0) << "out:\n" << helper.out() << "err:\n" << helper.err();
    EXPECT_EQ(helper.out(), "started headless\nwindow made\nbox 1\n") << silent.display() << " never answers";
    EXPECT_EQ(helper.err(), "Vornix: Error: no display\n");
}

} // namespace
