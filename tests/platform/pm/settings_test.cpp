// OS2_PM and OS2_SCREEN: the none and headless backends, the screen size, settings read once,
// and the headless message box on standard error.
#include "pm_test_support.h"
#include "testsupport/layer_reset.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using SettingsTest = PmTest;

// The accepted form is two numbers from 1 to 65535 joined by x or X, with nothing else around
// them. One bad half discards both: "800x0" gives 1024x768, not 800x768. A single size may still
// be tiny or lopsided, as 1x1 and 65535x2 show.
TEST_F(SettingsTest, ScreenSettingIsParsedOrFallsBackTo1024x768) {
    struct Case {
        const char *value; // null: unset
        LONG cx, cy;
    } cases[] = {
        {nullptr, 1024, 768},    {"640x480", 640, 480}, {"599x768", 599, 768}, {"590X400", 590, 400},
        {"1x1", 1, 1},           {"65535x2", 65535, 2}, {"", 1024, 768},       {"1024", 1024, 768},
        {"800x", 1024, 768},     {"x600", 1024, 768},   {"0x600", 1024, 768},  {"800x0", 1024, 768},
        {"-800x600", 1024, 768}, {" 800x600", 1024, 768}, {"800x600 ", 1024, 768}, {"800x600x1", 1024, 768},
        {"800*600", 1024, 768},  {"65536x600", 1024, 768}, {"99999999999999999999x1", 1024, 768},
    };
    for (const Case &c : cases) {
        // Each case needs the reset after its variable is set, since the settings stay as first
        // read until then.
        vxtest::ScopedEnv screen("OS2_SCREEN", c.value);
        vxtest::ResetLayerForTests();
        std::string what = c.value ? c.value : "(unset)";
        EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), c.cx) << what;
        EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), c.cy) << what;
    }
}

// The reset drops whatever was read before; the first query then settles the size, and the later
// changes stay unseen until the next reset.
TEST_F(SettingsTest, SettingsAreReadOnceUntilReset) {
    vxtest::ScopedEnv screen("OS2_SCREEN", "640x480");
    vxtest::ResetLayerForTests();
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 640);
    // Both variables change after the first read, so the two checks below show that neither the
    // size nor the backend follows them.
    vxtest::ScopedEnv later("OS2_SCREEN", "800x600");
    vxtest::ScopedEnv none("OS2_PM", "none");
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 640);
    EXPECT_STREQ(PmBackendName(), "headless");
    vxtest::ResetLayerForTests();
    EXPECT_STREQ(PmBackendName(), "none");
}

// Case is ignored, and an unknown word ends at headless just as an unset variable does. Asking for
// x11 is no guarantee of it: when no display can be reached, headless takes its place.
TEST_F(SettingsTest, BackendChoice) {
    struct Case {
        const char *pm;
        const char *display;
        const char *backend;
    } cases[] = {
        {"headless", nullptr, "headless"},
        {"HEADLESS", nullptr, "headless"},
        {"none", nullptr, "none"},
        {"auto", nullptr, "headless"},
        {nullptr, nullptr, "headless"},
        {"x11", ":4093", "headless"},  // no display answers there
        {"auto", ":4093", "headless"},
        {"nonsense", nullptr, "headless"},
    };
    for (const Case &c : cases) {
        // This replaces the "headless" that the fixture put in OS2_PM; a null value removes it, so
        // the unset case really tests the default.
        vxtest::ScopedEnv pm("OS2_PM", c.pm);
        vxtest::ScopedEnv display("DISPLAY", c.display);
        vxtest::ResetLayerForTests();
        EXPECT_STREQ(PmBackendName(), c.backend) << (c.pm ? c.pm : "(unset)") << " DISPLAY "
                                                 << (c.display ? c.display : "(unset)");
    }
}

// Runs fn with standard error going to a file, and returns what was written there.
template <typename Fn> std::string CaptureStderr(Fn fn) {
    vxtest::ScratchDir dir;
    std::string path = dir / "stderr";
    // Text already buffered must go to the old standard error, not into the file.
    fflush(stderr);
    // The duplicate keeps the original standard error open while descriptor 2 points at the file.
    int saved = ::dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    fn();
    // What fn left in the buffer has to reach the file before descriptor 2 is put back.
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return vxtest::ReadFile(path);
}

TEST_F(SettingsTest, NoneBackendHasNoAnchorQueueWindowsOrMessageBox) {
    vxtest::ScopedEnv pm("OS2_PM", "none");
    vxtest::ResetLayerForTests();
    HAB hab = WinInitialize(0);
    EXPECT_EQ(hab, NULLHANDLE);
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE);
    ULONG flags = FCF_DLGBORDER;
    // Starts as a non-null value, so that the check below proves the failed call stored NULLHANDLE
    // in it.
    HWND client = 99;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, 0, 0, 0, &client), NULLHANDLE);
    EXPECT_EQ(client, NULLHANDLE);
    EXPECT_EQ(ObjectWindow(), NULLHANDLE);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 0);
    QMSG qmsg;
    // False is what ends a message loop, so a program that goes on without a queue leaves its loop
    // at once instead of hanging.
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    ULONG button = 0;
    std::string err = CaptureStderr(
        [&] { button = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "title", 1, MB_OK | MB_ERROR); });
    EXPECT_EQ(button, 0xFFFFu);
    EXPECT_EQ(err, "title: text\n") << "a box that cannot be shown is still said";
}

TEST_F(SettingsTest, HeadlessMessageBoxWritesTitleAndTextToStandardError) {
    MakeQueue();
    ULONG button = 0;
    std::string err = CaptureStderr([&] {
        button = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Line one\nline two", "Vornix: Error", 1, 0x4040);
    });
    EXPECT_EQ(button, static_cast<ULONG>(MBID_OK));
    // One line whatever the text holds, in the terminal form vxa prints names in.
    EXPECT_EQ(err, "Vornix: Error: Line one\\nline two\n");

    // ASCII control bytes come out as three octal digits, so 0x1b is \033 and the bell is \007.
    // The pair c2 9b, the UTF-8 form of the control U+009B, comes out in hex. The backslash in
    // C:\A stays single, and the title is treated like the text.
    err = CaptureStderr([&] { WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "C:\\A\x1b]0;x\a\xc2\x9b", "T\x1b", 1, 0); });
    EXPECT_EQ(err, "T\\033: C:\\A\\033]0;x\\007\\xc2\\x9b\n") << "no byte reaches the terminal as a control";

    err = CaptureStderr([&] { button = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", nullptr, 1, 0); });
    EXPECT_EQ(err, "Error: text\n") << "a null title is PM's default title";
}

} // namespace
