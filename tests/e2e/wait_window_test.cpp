// The wait window of a real run, read from the trace: its settings, its place on screens of
// several sizes, the result window, the worker thread, and the order of it all.
#include "testsupport/sfx_sandbox.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

using vxtest::TraceRecord;


// Index of the first record of call (after position from) in the whole trace, or -1.
int IndexOf(const std::vector<TraceRecord> &trace, const std::string &call, size_t from = 0) {
    for (size_t i = from; i < trace.size(); ++i)
        if (trace[i]["call"] == call) return static_cast<int>(i);
    return -1;
}

StubRun RunEmbedded(SfxSandbox &box, const char *screen) {
    box.MakeSelfInstaller(kStub);
    RunOptions options;
    if (screen != nullptr) options.env["OS2_SCREEN"] = screen;
    return box.RunStub(kStub, options);
}

TEST(WaitWindow, IsMadeSetUpShownAndDestroyedAsTheUnpackingRuns) {
    SfxSandbox box;
    StubRun run = RunEmbedded(box, nullptr);
    ASSERT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();

    auto frames = run.calls("WinCreateStdWindow");
    ASSERT_EQ(frames.size(), 1u);
    const TraceRecord &frame = frames[0];
    EXPECT_EQ(frame.num("parent"), 1); // HWND_DESKTOP
    EXPECT_EQ(frame.num("style"), 0x400000);
    EXPECT_EQ(frame.num("fcf"), 0x1100);
    EXPECT_EQ(frame["clientClass"], "WC_STATIC");
    auto titleIsString = frame.isString.find("title");
    bool isNull = titleIsString != frame.isString.end() && !titleIsString->second && frame["title"] == "null";
    EXPECT_TRUE(isNull || frame["title"].empty()) << "the frame has no title: " << frame["title"];
    EXPECT_EQ(frame.num("clientStyle"), 0x501);
    EXPECT_EQ(frame.num("module"), 0);
    EXPECT_EQ(frame.num("id"), 0);
    const long long frameHandle = frame.num("result");
    const long long client = frame.num("client");
    ASSERT_NE(frameHandle, 0);
    ASSERT_NE(client, 0);

    // The client's colours, font and text, in that order.
    auto params = run.calls("WinSetPresParam");
    ASSERT_EQ(params.size(), 3u);
    const char *ids[] = {"PP_FOREGROUNDCOLOR", "PP_BACKGROUNDCOLOR", "PP_FONTNAMESIZE"};
    const long long sizes[] = {4, 4, 16};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(params[i].num("hwnd"), client) << ids[i];
        EXPECT_EQ(params[i]["id"], ids[i]);
        EXPECT_EQ(params[i].num("size"), sizes[i]) << ids[i];
    }
    EXPECT_EQ(params[0].num("value"), 0x000000);
    EXPECT_EQ(params[1].num("value"), 0xFFFFFF);
    EXPECT_EQ(params[2]["value"], "9.WarpSans Bold");
    auto texts = run.calls("WinSetWindowText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].num("hwnd"), client);
    EXPECT_EQ(texts[0]["text"], "Please wait while Vornix unpacks itself...");

    auto places = run.calls("WinSetWindowPos");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].num("hwnd"), frameHandle);
    EXPECT_EQ(places[0].num("behind"), 3); // HWND_TOP
    EXPECT_EQ(places[0].num("x"), 212);
    EXPECT_EQ(places[0].num("y"), 344);
    EXPECT_EQ(places[0].num("cx"), 600);
    EXPECT_EQ(places[0].num("cy"), 80);
    EXPECT_EQ(places[0].num("fl"), 0x8B);

    // The result window: an object window of the button class.
    auto objects = run.calls("WinCreateWindow");
    ASSERT_EQ(objects.size(), 1u);
    const TraceRecord &object = objects[0];
    EXPECT_EQ(object.num("parent"), 2); // HWND_OBJECT
    EXPECT_EQ(object["class"], "WC_BUTTON");
    EXPECT_EQ(object["text"], "");
    for (const char *field : {"style", "x", "y", "cx", "cy", "owner", "id"}) EXPECT_EQ(object.num(field), 0) << field;
    EXPECT_EQ(object.num("behind"), 4); // HWND_BOTTOM
    const long long resultWindow = object.num("result");
    ASSERT_NE(resultWindow, 0);

    auto threads = run.calls("DosCreateThread");
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].num("flags"), 0);
    EXPECT_EQ(threads[0].num("stack"), 288000);

    // The worker's one report: WM_USER with the result 0.
    auto posts = run.calls("WinPostMsg");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].num("hwnd"), resultWindow);
    EXPECT_EQ(posts[0].num("msg"), 0x1000);
    EXPECT_EQ(posts[0].num("mp1"), 0);
    EXPECT_EQ(posts[0].num("mp2"), 0);

    // Both windows go, the result window first, before the installer starts.
    auto destroyed = run.calls("WinDestroyWindow");
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].num("hwnd"), resultWindow);
    EXPECT_EQ(destroyed[1].num("hwnd"), frameHandle);

    // The main thread's calls in their order. (A line is written when its call returns, so the
    // worker's post may land anywhere after the thread's start; it is left out here.)
    const auto &t = run.trace;
    int iFrame = IndexOf(t, "WinCreateStdWindow"), iPlace = IndexOf(t, "WinSetWindowPos"),
        iObject = IndexOf(t, "WinCreateWindow"), iThread = IndexOf(t, "DosCreateThread"),
        iDestroy = IndexOf(t, "WinDestroyWindow"), iStart = IndexOf(t, "DosStartSession");
    EXPECT_LT(iFrame, iPlace);
    EXPECT_LT(iPlace, iObject);
    EXPECT_LT(iObject, iThread);
    EXPECT_LT(iThread, iDestroy);
    EXPECT_LT(iDestroy, iStart);
}

struct ScreenCase {
    const char *screen;
    long long x, y;
};
void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.screen; }

// Centred with a division that truncates toward zero: 599 gives 0, 590 gives -5.
const ScreenCase kScreens[] = {
    {"1024x768", 212, 344},
    {"640x480", 20, 200},
    {"599x480", 0, 200},
    {"590x480", -5, 200},
};

class WaitWindowPlace : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WaitWindowPlace, IsCentredOnTheScreen) {
    SfxSandbox box;
    StubRun run = RunEmbedded(box, GetParam().screen);
    ASSERT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    auto places = run.calls("WinSetWindowPos");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].num("x"), GetParam().x);
    EXPECT_EQ(places[0].num("y"), GetParam().y);
    EXPECT_EQ(places[0].num("cx"), 600);
    EXPECT_EQ(places[0].num("cy"), 80);
}

INSTANTIATE_TEST_SUITE_P(Screens, WaitWindowPlace, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase> &info) {
                             std::string name = info.param.screen;
                             for (char &c : name)
                                 if (c == 'x') c = '_';
                             return "Screen" + name;
                         });

} // namespace
} // namespace e2e
