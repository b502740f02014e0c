// The trace lines of the window calls: exactly the fields of each call, with classes and
// presentation parameters by name, and null for null pointers.
#include "pm_test_support.h"

#include "testsupport/trace_reader.h"

#include <cstdlib>
#include <set>
#include <unistd.h>

namespace {

// Initialized before main runs, and so before the first test makes a window call. An empty path
// means that tracing could not be set up, which SetUp checks.
const std::string gTracePath = vxtest::TraceThisProgram("pm-trace");
// Must stay below gTracePath: variables of one file are initialized in the order they are
// declared.
const bool gTraceSet = !gTracePath.empty();

// All tests here append to one trace file, so each test notes in start_ how many lines there are
// when it begins, and Lines looks only at those that came later. A test therefore makes its calls
// first and then asks for their lines by call name.
class TraceTest : public PmTest {
protected:
    void SetUp() override {
        PmTest::SetUp();
        ASSERT_TRUE(gTraceSet);
        // Counted after the base class has reset the layer, so that nothing written up to then is
        // taken for the test's own.
        start_ = vxtest::ReadTrace(gTracePath).size();
    }
    // The lines written since the test began.
    std::vector<vxtest::TraceRecord> Lines(const std::string &call) const {
        // The file is read afresh each time, so the result holds the calls made up to this moment.
        std::vector<vxtest::TraceRecord> all = vxtest::ReadTrace(gTracePath);
        std::vector<vxtest::TraceRecord> mine(all.begin() + static_cast<long>(start_), all.end());
        // Checked on every new line and not just those of the wanted call, so a line from another
        // process fails the test.
        for (const auto &r : mine) EXPECT_EQ(r.num("pid"), ::getpid());
        return vxtest::TraceCalls(mine, call);
    }
    // The sets must be equal, so an extra field fails as much as a missing one. The three fields
    // common to all calls are added here, and callers list only the rest; fields is taken by value
    // because of that insertion.
    static void ExpectFields(const vxtest::TraceRecord &r, std::set<std::string> fields) {
        fields.insert({"call", "pid", "result"});
        std::set<std::string> got;
        for (const auto &f : r.fields) got.insert(f.first);
        EXPECT_EQ(got, fields) << r["call"];
    }
    // The record gives every value as text, so isString is what tells a quoted "1" from the number
    // 1.
    static void ExpectString(const vxtest::TraceRecord &r, const std::string &key, const std::string &value) {
        EXPECT_TRUE(r.isString.at(key)) << key;
        EXPECT_EQ(r[key], value) << key;
    }
    // Numbers are compared in decimal: 0x1100 has to stand in the trace as 4352.
    static void ExpectNumber(const vxtest::TraceRecord &r, const std::string &key, long long value) {
        EXPECT_FALSE(r.isString.at(key)) << key;
        EXPECT_EQ(r[key], std::to_string(value)) << key;
    }
    // Without the first check a string that reads "null" would pass for a null pointer.
    static void ExpectNull(const vxtest::TraceRecord &r, const std::string &key) {
        EXPECT_FALSE(r.isString.at(key)) << key;
        EXPECT_EQ(r[key], "null") << key;
    }

private:
    size_t start_ = 0;
};

// All calls are made before any line is looked at. The handles are kept in client, frame and
// object and serve as plain numbers afterwards, when their windows are already gone.
TEST_F(TraceTest, WaitWindowCallsAreTracedWithTheirFields) {
    MakeQueue();
    ULONG flags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flags, WC_STATIC, nullptr, 0x501, NULLHANDLE, 0,
                                    &client);
    ASSERT_NE(frame, NULLHANDLE);
    // Colours are passed by address with size 4; the trace must show the colour itself and not the
    // pointer, so black appears as 0.
    ULONG black = 0, white = 0xFFFFFF;
    WinSetPresParam(client, PP_FOREGROUNDCOLOR, 4, &black);
    WinSetPresParam(client, PP_BACKGROUNDCOLOR, 4, &white);
    // The size counts the closing zero: 15 characters and one more make 16. The traced string
    // leaves the zero out.
    WinSetPresParam(client, PP_FONTNAMESIZE, 16, const_cast<char *>("9.WarpSans Bold"));
    WinSetWindowText(client, "Please wait while Vornix unpacks itself...");
    WinSetWindowPos(frame, HWND_TOP, 212, 344, 600, 80, 0x8B);
    HWND object = WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_BOTTOM, 0, nullptr,
                                  nullptr);
    WinPostMsg(object, WM_USER, MPFROMLONG(15019), MPVOID);
    // The object window goes first and the frame second; the checks on the destroy lines rely on
    // this order.
    WinDestroyWindow(object);
    WinDestroyWindow(frame);

    auto std = Lines("WinCreateStdWindow");
    ASSERT_EQ(std.size(), 1u);
    ExpectFields(std[0], {"parent", "style", "fcf", "clientClass", "title", "clientStyle", "module", "id", "client"});
    // Window handles, the special ones included, are traced as numbers: HWND_DESKTOP is 1 here,
    // and below HWND_OBJECT is 2, HWND_TOP 3 and HWND_BOTTOM 4. Only classes and presentation
    // parameters get names.
    ExpectNumber(std[0], "parent", 1);
    ExpectNumber(std[0], "style", 0x400000);
    // The flags are passed by address too, and the value pointed to is traced.
    ExpectNumber(std[0], "fcf", 0x1100);
    ExpectString(std[0], "clientClass", "WC_STATIC");
    ExpectNull(std[0], "title");
    ExpectNumber(std[0], "clientStyle", 0x501);
    ExpectNumber(std[0], "module", 0);
    ExpectNumber(std[0], "id", 0);
    // The call itself fills in this handle, so the line has to be written after the window exists.
    ExpectNumber(std[0], "client", client);
    ExpectNumber(std[0], "result", frame);

    auto pp = Lines("WinSetPresParam");
    ASSERT_EQ(pp.size(), 3u);
    for (const auto &r : pp) {
        ExpectFields(r, {"hwnd", "id", "size", "value"});
        ExpectNumber(r, "hwnd", client);
        ExpectNumber(r, "result", 1);
    }
    ExpectString(pp[0], "id", "PP_FOREGROUNDCOLOR");
    ExpectNumber(pp[0], "size", 4);
    ExpectNumber(pp[0], "value", 0);
    ExpectString(pp[1], "id", "PP_BACKGROUNDCOLOR");
    ExpectNumber(pp[1], "value", 0xFFFFFF);
    ExpectString(pp[2], "id", "PP_FONTNAMESIZE");
    ExpectNumber(pp[2], "size", 16);
    ExpectString(pp[2], "value", "9.WarpSans Bold");

    auto text = Lines("WinSetWindowText");
    ASSERT_EQ(text.size(), 1u);
    ExpectFields(text[0], {"hwnd", "text"});
    ExpectString(text[0], "text", "Please wait while Vornix unpacks itself...");

    auto pos = Lines("WinSetWindowPos");
    ASSERT_EQ(pos.size(), 1u);
    ExpectFields(pos[0], {"hwnd", "behind", "x", "y", "cx", "cy", "fl"});
    ExpectNumber(pos[0], "hwnd", frame);
    ExpectNumber(pos[0], "behind", 3);
    ExpectNumber(pos[0], "x", 212);
    ExpectNumber(pos[0], "y", 344);
    ExpectNumber(pos[0], "cx", 600);
    ExpectNumber(pos[0], "cy", 80);
    ExpectNumber(pos[0], "fl", 0x8B);
    ExpectNumber(pos[0], "result", 1);

    auto create = Lines("WinCreateWindow");
    ASSERT_EQ(create.size(), 1u);
    ExpectFields(create[0], {"parent", "class", "text", "style", "x", "y", "cx", "cy", "owner", "behind", "id"});
    ExpectNumber(create[0], "parent", 2);
    ExpectString(create[0], "class", "WC_BUTTON");
    // An empty text is an empty string in the trace, unlike the null title of the standard window
    // above.
    ExpectString(create[0], "text", "");
    ExpectNumber(create[0], "behind", 4);
    ExpectNumber(create[0], "owner", 0);
    ExpectNumber(create[0], "result", object);

    auto post = Lines("WinPostMsg");
    ASSERT_EQ(post.size(), 1u);
    ExpectFields(post[0], {"hwnd", "msg", "mp1", "mp2"});
    ExpectNumber(post[0], "hwnd", object);
    ExpectNumber(post[0], "msg", 0x1000);
    ExpectNumber(post[0], "mp1", 15019);
    // MPVOID is a message parameter and not a string, so it is traced as 0 and not as null.
    ExpectNumber(post[0], "mp2", 0);
    ExpectNumber(post[0], "result", 1);

    auto destroy = Lines("WinDestroyWindow");
    ASSERT_EQ(destroy.size(), 2u) << "the client goes with its frame without a line of its own";
    ExpectFields(destroy[0], {"hwnd"});
    ExpectNumber(destroy[0], "hwnd", object);
    ExpectNumber(destroy[1], "hwnd", frame);
    ExpectNumber(destroy[1], "result", 1);
}

// A call that fails still leaves its line, with result 0, and a value that has no name is given as
// a number.
TEST_F(TraceTest, FailuresAndUnnamedValuesAreTracedAsGiven) {
    MakeQueue();
    HWND object = WinCreateWindow(HWND_OBJECT, "MyClass", nullptr, 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0,
                                  nullptr, nullptr);
    EXPECT_EQ(object, NULLHANDLE);
    // A class can be given as a number in the form of a pointer. It must not be followed as a
    // string, and as this one has no name the number itself is traced.
    WinCreateWindow(HWND_OBJECT, reinterpret_cast<PCSZ>(uintptr_t{0xFFFF0006u}), "", 0, 0, 0, 0, 0, NULLHANDLE,
                    HWND_TOP, 0, nullptr, nullptr);
    HWND client = NULLHANDLE;
    // Without a client class no client window is made, so the client field is 0 although the frame
    // exists.
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, nullptr, "T", 0, 0, 0, &client);
    WinSetPresParam(frame, 99, 3, const_cast<char *>("ab"));
    WinSetWindowText(frame, nullptr);
    // From here on the handle names no window, so the post and the second destroy must both be
    // traced with result 0.
    WinDestroyWindow(frame);
    WinPostMsg(frame, WM_USER, MPVOID, MPVOID);
    WinDestroyWindow(frame);

    auto create = Lines("WinCreateWindow");
    ASSERT_EQ(create.size(), 2u);
    ExpectString(create[0], "class", "MyClass");
    ExpectNull(create[0], "text");
    ExpectNumber(create[0], "result", 0);
    ExpectNumber(create[1], "class", 0xFFFF0006u);

    auto std = Lines("WinCreateStdWindow");
    ASSERT_EQ(std.size(), 1u);
    ExpectNull(std[0], "fcf");
    ExpectNull(std[0], "clientClass");
    ExpectString(std[0], "title", "T");
    ExpectNumber(std[0], "client", 0);

    auto pp = Lines("WinSetPresParam");
    ASSERT_EQ(pp.size(), 1u);
    ExpectNumber(pp[0], "id", 99);
    ExpectString(pp[0], "value", "ab");

    auto text = Lines("WinSetWindowText");
    ASSERT_EQ(text.size(), 1u);
    ExpectNull(text[0], "text");

    // The failed calls are picked by position: the only post, and the second of the two destroys.
    ExpectNumber(Lines("WinPostMsg").at(0), "result", 0);
    ExpectNumber(Lines("WinDestroyWindow").at(1), "result", 0);
}

TEST_F(TraceTest, MessageBoxIsTracedWithItsButton) {
    MakeQueue();
    std::string err;
    {
        // keep the box's line off the test output
        vxtest::ScratchDir dir;
        fflush(stderr);
        int saved = ::dup(2);
        FILE *sink = std::fopen((dir / "err").c_str(), "w");
        ::dup2(fileno(sink), 2);
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "No installer", "Vornix: Error", 1, 0x4040);
        ::dup2(saved, 2);
        ::close(saved);
        // Closed only after descriptor 2 is back on the real standard error, and before the
        // scratch directory goes at the end of the block.
        std::fclose(sink);
    }
    auto box = Lines("WinMessageBox");
    ASSERT_EQ(box.size(), 1u);
    ExpectFields(box[0], {"parent", "owner", "text", "title", "id", "style"});
    ExpectNumber(box[0], "parent", 1);
    ExpectNumber(box[0], "owner", 1);
    ExpectString(box[0], "text", "No installer");
    ExpectString(box[0], "title", "Vornix: Error");
    ExpectNumber(box[0], "id", 1);
    ExpectNumber(box[0], "style", 0x4040);
    // The result is the button, here MBID_OK, which the headless box gives without waiting for
    // anybody.
    ExpectNumber(box[0], "result", 1);
}

} // namespace
