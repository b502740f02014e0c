// The stub itself on a real display: the wait window of a real unpack, and the message box of
// a stub that finds no installer, answered with Enter. Screenshots of both go to the build folder.
#include "testsupport/child_process.h"
#include "x11_test_support.h"

#include "testsupport/sfx_sandbox.h"

#include <algorithm>
#include <csignal>
#include <thread>

namespace {

constexpr const char *kStub = "C:\\DL\\PKG.EXE";
constexpr int kWatchRounds = 1500; // of 10 ms each: how long the test looks for a window
constexpr int kExitTimeoutMs = 60000;
// A help file this large keeps the unpacking, and so the wait window, on screen for a while.
constexpr size_t kSlowHelpSize = 12u << 20;

class X11StubTest : public X11Test {
protected:
    void SetUp() override {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!vxtest::FileExists(vxtest::BinPath("os2stub")) || !vxtest::FileExists(vxtest::BinPath("vxa")))
            GTEST_SKIP() << "os2stub or vxa is not built";
    }

    // Starts the self-installing file in the sandbox as a user would, on the test's display.
    bool StartStub(const e2e::SfxSandbox &box, vxtest::ChildProcess *stub) {
        std::string exe = box.Host(kStub);
        std::map<std::string, std::string> env = {
            {"OS2_DRIVES", "C=" + box.root() + "/c;D=" + box.root() + "/d"},
            {"OS2_USER_INI", box.root() + "/OS2.INI"},
            {"OS2_PM", "x11"},
            {"DISPLAY", DisplayName()},
            {"OS2_TRACE", box.root() + "/trace.jsonl"},
            {"OS2_LX_LOADER", box.root() + "/loader.sh"},
            {"XDG_RUNTIME_DIR", box.root() + "/run"},
            {"TMP", "C:\\TEMP"},
            {"LOADER_EXIT", "0"},
            {"LSAN_OPTIONS", LsanOptionsForChildren()},
        };
        std::vector<std::string> unset = {"TEMP", "TMPDIR", "OS2_SCREEN", "BEGINLIBPATH", "LOADER_WAIT_FOR",
                                          "LOADER_SIGNAL"};
        vxtest::ChildOptions options;
        options.argv = {exe};
        options.env = env;
        options.unset = unset;
        options.cwd = exe.substr(0, exe.rfind('/'));
        options.outputGraceMs = 1000; // the loader it starts may hold its output open a while
        return stub->Start(options);
    }

    // Looks at the screen every 10 ms until found() holds; false when the stub ended first or
    // the time is up.
    bool Watch(vxtest::ChildProcess &stub, const std::function<bool()> &found) {
        for (int round = 0; round < kWatchRounds; ++round) {
            if (found()) return true;
            if (::kill(stub.pid(), 0) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::vector<vxtest::TraceRecord> Calls(const e2e::SfxSandbox &box, const char *name) {
        return vxtest::TraceCalls(vxtest::ReadTrace(box.root() + "/trace.jsonl"), name);
    }
};

bool HasDarkPixels(const std::vector<uint32_t> &pixels) {
    return std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return IsDark(p, 0x80); });
}

TEST_F(X11StubTest, WaitWindowOfARealUnpackIsShownAsSetUpAndGoesAfterwards) {
    e2e::SfxSandbox box;
    e2e::InstallerSpec recipe;
    recipe.helpSize = kSlowHelpSize;
    box.MakeSelfInstaller(kStub, recipe);
    vxtest::ChildProcess stub;
    ASSERT_TRUE(StartStub(box, &stub));

    x11test::TopWindow wait;
    std::vector<uint32_t> client;
    bool seen = Watch(stub, [&]() {
        if (!screen().FindBySize(600, 80, &wait)) return false;
        client = screen().Grab(wait.x + 4, wait.y + 4, 592, 72);
        return HasDarkPixels(client);
    });
    // Held still while it is looked at, so that the unpacking cannot end in between.
    bool stopped = seen && ::kill(stub.pid(), SIGSTOP) == 0;
    if (seen) {
        EXPECT_EQ(wait.x, 212);
        EXPECT_EQ(wait.y, 344);
        EXPECT_TRUE(wait.viewable);
        EXPECT_TRUE(wait.asksNoDecorations);
        EXPECT_EQ(screen().Focus(), wait.id);
        client = screen().Grab(wait.x + 4, wait.y + 4, 592, 72);
        size_t white = static_cast<size_t>(std::count_if(client.begin(), client.end(), IsWhite));
        EXPECT_GT(white, client.size() * 8 / 10) << "white";
        EXPECT_TRUE(HasDarkPixels(client)) << "with black text";
        Screenshot("x11-stub-wait-window");
    }
    if (stopped) ::kill(stub.pid(), SIGCONT);
    EXPECT_TRUE(seen) << "no painted 600x80 window while the stub unpacked";

    EXPECT_EQ(stub.Wait(kExitTimeoutMs), 0) << stub.err();
    EXPECT_FALSE(screen().FindBySize(600, 80, &wait)) << "gone after the unpacking";
    EXPECT_EQ(box.LoaderCalls().size(), 1u) << "the unpacked installer was started";
    EXPECT_EQ(Calls(box, "WinMessageBox").size(), 0u);
}

TEST_F(X11StubTest, MessageBoxOfAStubWithoutInstallerIsAnsweredWithEnter) {
    e2e::SfxSandbox box;
    box.MakeSelfInstaller(kStub, {box.SamplePackage()});
    vxtest::ChildProcess stub;
    ASSERT_TRUE(StartStub(box, &stub));

    x11test::TopWindow dialog;
    bool seen = Watch(stub, [&]() {
        return screen().FindByName("Vornix: Error", &dialog) && screen().Focus() == dialog.id &&
               HasDarkPixels(screen().Grab(dialog.x, dialog.y, dialog.width, dialog.height));
    });
    ASSERT_TRUE(seen) << "no window titled \"Vornix: Error\"; stub error output:\n" << stub.err();
    EXPECT_TRUE(dialog.isDialog);
    EXPECT_GT(dialog.iconWidth, 0) << "the stub's icon is the window icon";
    Screenshot("x11-stub-message-box");
    EXPECT_EQ(::kill(stub.pid(), 0), 0) << "the stub waits for the answer";

    screen().PressKey(dialog.id, "Return");
    EXPECT_EQ(stub.Wait(kExitTimeoutMs), 1) << stub.err();
    x11test::TopWindow gone;
    EXPECT_FALSE(screen().FindByName("Vornix: Error", &gone));
    auto boxes = Calls(box, "WinMessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Vornix: Error");
    EXPECT_EQ(boxes[0]["text"], e2e::InstallFirstMessage());
    EXPECT_EQ(boxes[0].num("result"), 1);
    EXPECT_EQ(box.LoaderCalls().size(), 0u);
}

} // namespace
