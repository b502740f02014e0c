// Windows in memory: standard windows, object windows, placement, texts and presentation
// parameters, destruction, and what reaches the backend.
#include "pm_test_support.h"

#include <cstring>

namespace {

using WindowTest = PmTest;

// Both handles start as NULLHANDLE, so a test can tell that a failed creation delivered no window.
struct StdWindow {
    HWND frame = NULLHANDLE;
    HWND client = NULLHANDLE;
};

// Creates the frame and client in one call, with frame flags 0x1100 and client style 0x501. It
// asserts nothing itself, because one test expects the creation to fail; callers check the handles
// where that matters.
StdWindow MakeWaitWindow() {
    StdWindow w;
    ULONG flags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
    w.frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flags, WC_STATIC, nullptr,
                                 SS_TEXT | DT_CENTER | DT_VCENTER, NULLHANDLE, 0, &w.client);
    return w;
}

TEST_F(WindowTest, StandardWindowIsAHiddenFrameWithAVisibleClient) {
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ASSERT_NE(w.frame, NULLHANDLE);
    ASSERT_NE(w.client, NULLHANDLE);
    PmWindowInfo frame = Info(w.frame), client = Info(w.client);
    EXPECT_TRUE(frame.alive);
    EXPECT_EQ(frame.className, "WC_FRAME");
    EXPECT_EQ(frame.style, WS_ANIMATE);
    EXPECT_EQ(frame.frameFlags, 0x1100u);
    EXPECT_EQ(frame.parent, HWND_DESKTOP);
    EXPECT_EQ(frame.client, w.client);
    // The frame was created without WS_VISIBLE, so it stays hidden until a WinSetWindowPos with
    // SWP_SHOW.
    EXPECT_FALSE(frame.visible) << "shown only when positioned";
    EXPECT_EQ(client.className, "WC_STATIC");
    // The low 16 bits carry the style given by the caller: SS_TEXT 1, DT_CENTER 0x100 and
    // DT_VCENTER 0x400. Higher bits are masked out, since the client is visible although the
    // caller never asked for WS_VISIBLE.
    EXPECT_EQ(client.style & 0xFFFFu, 0x501u);
    EXPECT_EQ(client.parent, w.frame);
    EXPECT_EQ(client.frame, w.frame);
    EXPECT_TRUE(client.visible);
}

TEST_F(WindowTest, PlacementShowsActivatesAndSizesTheClientWithTheFrame) {
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ASSERT_TRUE(WinSetWindowPos(w.frame, HWND_TOP, 212, 344, 600, 80, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE));
    PmWindowInfo frame = Info(w.frame), client = Info(w.client);
    EXPECT_EQ(frame.x, 212);
    EXPECT_EQ(frame.y, 344);
    EXPECT_EQ(frame.cx, 600);
    EXPECT_EQ(frame.cy, 80);
    EXPECT_TRUE(frame.visible);
    EXPECT_TRUE(frame.active);
    // Client coordinates are relative to the frame, so it sits at 0,0 and not at 212,344. It takes
    // the full 600x80, with nothing set aside for the dialog border.
    EXPECT_EQ(client.x, 0);
    EXPECT_EQ(client.y, 0);
    EXPECT_EQ(client.cx, 600);
    EXPECT_EQ(client.cy, 80);

    // Only the parts named by flags may change. The 1x1 size is passed on purpose and must be
    // ignored, and a negative position is valid.
    ASSERT_TRUE(WinSetWindowPos(w.frame, NULLHANDLE, -5, 7, 1, 1, SWP_MOVE | SWP_HIDE));
    // Info() gave a copy taken before the move, so the window has to be looked up again.
    frame = Info(w.frame);
    EXPECT_EQ(frame.x, -5);
    EXPECT_EQ(frame.y, 7);
    EXPECT_EQ(frame.cx, 600) << "no SWP_SIZE, size kept";
    EXPECT_FALSE(frame.visible);
}

TEST_F(WindowTest, TextAndPresentationParametersAreKept) {
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ULONG black = 0x000000, white = 0xFFFFFF;
    ASSERT_TRUE(WinSetPresParam(w.client, PP_FOREGROUNDCOLOR, 4, &black));
    ASSERT_TRUE(WinSetPresParam(w.client, PP_BACKGROUNDCOLOR, 4, &white));
    ASSERT_TRUE(WinSetPresParam(w.client, PP_FONTNAMESIZE, 16, const_cast<char *>("9.WarpSans Bold")));
    ASSERT_TRUE(WinSetWindowText(w.client, "Please wait while Vornix unpacks itself..."));
    PmWindowInfo client = Info(w.client);
    EXPECT_EQ(client.text, "Please wait while Vornix unpacks itself...");
    // Values are kept as raw bytes with their full size. Four zero bytes are not an empty string,
    // so the length has to be given.
    EXPECT_EQ(client.presParams[PP_FOREGROUNDCOLOR], std::string(4, '\0'));
    // 0x00FFFFFF lies in memory as FF FF FF 00 on a little-endian machine. Without the explicit 4
    // the string would end before the zero byte.
    EXPECT_EQ(client.presParams[PP_BACKGROUNDCOLOR], std::string("\xFF\xFF\xFF\0", 4));
    EXPECT_EQ(client.presParams[PP_FONTNAMESIZE], std::string("9.WarpSans Bold", 16));
    // A null text is accepted and clears the old one, rather than failing or leaving it in place.
    ASSERT_TRUE(WinSetWindowText(w.client, nullptr));
    EXPECT_EQ(Info(w.client).text, "");
}

TEST_F(WindowTest, BadPresentationParametersAreRefused) {
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ULONG colour = 0x123456;
    EXPECT_FALSE(WinSetPresParam(w.client, PP_FOREGROUNDCOLOR, 3, &colour)) << "a colour needs 4 bytes";
    // A size with no data behind it is refused, so the null pointer is never copied from.
    EXPECT_FALSE(WinSetPresParam(w.client, PP_FONTNAMESIZE, 5, nullptr));
    EXPECT_FALSE(WinSetPresParam(0x7654321, PP_FOREGROUNDCOLOR, 4, &colour));
    // A refused call must leave nothing behind, not even an empty entry for its id.
    EXPECT_TRUE(Info(w.client).presParams.empty());
}

TEST_F(WindowTest, FrameTakesItsClientWithIt) {
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ASSERT_TRUE(WinDestroyWindow(w.frame));
    EXPECT_FALSE(Info(w.frame).alive);
    EXPECT_FALSE(Info(w.client).alive);
    EXPECT_FALSE(WinDestroyWindow(w.frame)) << "already gone";
    // The client died with the frame, so its handle fails like the frame's own, both here and in
    // the calls that follow.
    EXPECT_FALSE(WinDestroyWindow(w.client));
    EXPECT_FALSE(WinSetWindowText(w.client, "x"));
    EXPECT_FALSE(WinSetWindowPos(w.frame, HWND_TOP, 0, 0, 1, 1, SWP_SIZE));
}

TEST_F(WindowTest, DestroyingTheClientLeavesTheFrame) {
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ASSERT_TRUE(WinDestroyWindow(w.client));
    PmWindowInfo frame = Info(w.frame);
    EXPECT_TRUE(frame.alive);
    // The frame must drop its link, or later placement and destruction would work on a handle that
    // is gone.
    EXPECT_EQ(frame.client, NULLHANDLE);
}

TEST_F(WindowTest, ObjectWindowsLiveInMemoryOnly) {
    // The backend is switched before the queue and windows exist, so that whatever they send to it
    // is recorded.
    PmUseBackendForTests(RecordingBackend());
    MakeQueue();
    HWND hwnd = ObjectWindow();
    ASSERT_NE(hwnd, NULLHANDLE);
    PmWindowInfo info = Info(hwnd);
    EXPECT_EQ(info.className, "WC_BUTTON");
    EXPECT_EQ(info.parent, HWND_OBJECT);
    EXPECT_TRUE(info.objectWindow);
    EXPECT_FALSE(info.visible);
    WinSetWindowText(hwnd, "x");
    // SWP_SHOW is given as well, to prove that even showing an object window does not reach the
    // backend.
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 5, 5, SWP_SIZE | SWP_SHOW);
    WinDestroyWindow(hwnd);
    // Creation and destruction must be absent too, so the backend never has to handle a window it
    // was not told about.
    EXPECT_TRUE(Recorded().calls.empty());
}

TEST_F(WindowTest, BackendSeesFramesAndClientsInOrder) {
    PmUseBackendForTests(RecordingBackend());
    MakeQueue();
    StdWindow w = MakeWaitWindow();
    ULONG white = 0xFFFFFF;
    WinSetPresParam(w.client, PP_BACKGROUNDCOLOR, 4, &white);
    WinSetWindowText(w.client, "hi");
    WinSetWindowPos(w.frame, HWND_TOP, 1, 2, 3, 4, SWP_SIZE | SWP_MOVE);
    WinDestroyWindow(w.frame);
    std::string f = " " + std::to_string(w.frame), c = " " + std::to_string(w.client);
    // One WinSetWindowPos yields two records, the frame's and then the client's, because the
    // client is resized along with it. Creation goes from frame to client and destruction the
    // other way, so the backend never holds a client without its frame. PP3 is the background
    // colour's id.
    EXPECT_EQ(Recorded().calls, (std::vector<std::string>{"Create" + f, "Create" + c, "PP3" + c, "Text:hi" + c,
                                                          "Pos3" + f, "Pos3" + c, "Destroy" + c, "Destroy" + f}));
}

TEST_F(WindowTest, BackendRefusingAWindowFailsTheCall) {
    PmUseBackendForTests(RecordingBackend());
    MakeQueue();
    // Set after RecordingBackend(), which resets the recorder and would clear the flag.
    Recorded().refuseCreate = true;
    StdWindow w = MakeWaitWindow();
    EXPECT_EQ(w.frame, NULLHANDLE);
    EXPECT_EQ(w.client, NULLHANDLE);
    // The failed call must also remove what it had already entered in memory, not just return
    // NULLHANDLE.
    EXPECT_TRUE(PmInspectWindows().empty());
}

TEST_F(WindowTest, UnknownClassesAndParentsAreRefused) {
    MakeQueue();
    HWND client = 99;
    ULONG flags = 0;
    // The frame itself would be valid here; the unknown client class alone makes the whole call
    // fail and sets client from 99 to NULLHANDLE.
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "MyClass", nullptr, 0, 0, 0, &client), NULLHANDLE);
    EXPECT_EQ(client, NULLHANDLE);
    EXPECT_EQ(WinCreateWindow(HWND_OBJECT, reinterpret_cast<PCSZ>(uintptr_t{0xFFFF0006u}), "", 0, 0, 0, 0, 0,
                              NULLHANDLE, HWND_TOP, 0, nullptr, nullptr),
              NULLHANDLE);
    // The class is a known one, so the refusal can come only from the parent handle.
    EXPECT_EQ(WinCreateWindow(0x7654321, WC_STATIC, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0, nullptr, nullptr),
              NULLHANDLE)
        << "a parent that does not exist";
    EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, nullptr, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0, nullptr, nullptr),
              NULLHANDLE);
    EXPECT_TRUE(PmInspectWindows().empty()) << "a failed standard window leaves no frame behind";
}

TEST_F(WindowTest, FrameWithoutClientClassHasNoClient) {
    MakeQueue();
    HWND client = 99;
    ULONG flags = FCF_DLGBORDER;
    // A null client class is allowed, unlike an unknown one. WS_VISIBLE shows the frame at once,
    // without a WinSetWindowPos.
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Title", 0, 0, 7, &client);
    ASSERT_NE(frame, NULLHANDLE);
    EXPECT_EQ(client, NULLHANDLE);
    PmWindowInfo info = Info(frame);
    EXPECT_EQ(info.text, "Title");
    EXPECT_EQ(info.id, 7u);
    EXPECT_TRUE(info.visible);
}

TEST_F(WindowTest, ScreenSizeComesFromTheBackend) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
    PmUseBackendForTests(RecordingBackend());
    // The same query now gives the new backend's 800x600, so the size must not be remembered
    // across a switch of backend.
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 600);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, 1), 0) << "values we do not keep";
}

} // namespace
