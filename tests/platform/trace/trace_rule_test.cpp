// The trace's rule kept: every call that <os2.h> declares is either traced or named as exempt
// with its reason (trace.h), and every traced call writes its line with exactly its fields.
#define INCL_DOS
#define INCL_WIN
#include <os2.h>

#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"
#include "testsupport/trace_reader.h"
#include "platform/posix/core/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Both globals are set during static initialisation, before main runs any test. The order matters:
// gTraceSet reads gTracePath, and objects in one source file are initialised from top to bottom.
const std::string gTracePath = vxtest::TraceThisProgram("trace-rule");
const bool gTraceSet = !gTracePath.empty();

// The calls the header declares, read from the header itself: "APIENTRY Name(" outside comments.
std::vector<std::string> DeclaredCalls() {
    std::string text = vxtest::ReadFile(VX_OS2_HEADER);
    for (size_t open = text.find("/*"); open != std::string::npos; open = text.find("/*", open)) {
        size_t close = text.find("*/", open + 2);
        text.replace(open, close == std::string::npos ? std::string::npos : close + 2 - open, " ");
    }
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // The cast matters where char is signed: std::isalnum is undefined for negative values other
    // than EOF.
    auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    const std::string keyword = "APIENTRY";
    std::vector<std::string> calls;
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        // A match that is only the tail of a longer identifier is not the keyword.
        if (at > 0 && isNameChar(text[at - 1])) continue;
        // For "APIENTRY DosOpen(" with the keyword at 0, blanks is 8, name 9 and nameEnd 16, where
        // the "(" stands.
        size_t i = at + keyword.size();
        size_t blanks = i;
        while (i < text.size() && isBlank(text[i])) ++i;
        size_t name = i;
        while (i < text.size() && isNameChar(text[i])) ++i;
        size_t nameEnd = i;
        while (i < text.size() && isBlank(text[i])) ++i;
        // Rejects a keyword with no blank after it, one with no name after the blanks (a function
        // pointer type such as "(APIENTRY *"), and a name not followed by "(". Only spaces and
        // tabs count as blanks, so a name on the line after the keyword is not found.
        if (name == blanks || nameEnd == name || i == text.size() || text[i] != '(') continue;
        calls.push_back(text.substr(name, nameEnd - name));
    }
    return calls;
}

// Splits at white space and drops order and repeats, so a field list from trace.h can be compared
// with the fields of a line as a set.
std::set<std::string> Words(const char *text) {
    std::istringstream in(text);
    std::set<std::string> words;
    for (std::string w; in >> w;) words.insert(w);
    return words;
}

// Checks the header against the tables in both directions: a declared call must be listed exactly
// once, and a listed call must be declared. A call entered twice in the same table fails as well,
// since its count is 2.
TEST(TraceRule, EveryDeclaredCallIsTracedOrNamedExempt) {
    std::vector<std::string> declared = DeclaredCalls();
    // A header the pattern no longer reads must not pass as one without calls.
    ASSERT_GE(declared.size(), 40u) << VX_OS2_HEADER;

    std::map<std::string, int> listed; // how many times each call is in the two tables
    for (const TracedCall &c : kTracedCalls) ++listed[c.call];
    for (const ExemptCall &c : kExemptCalls) ++listed[c.call];
    std::set<std::string> declaredSet(declared.begin(), declared.end());
    EXPECT_EQ(declaredSet.size(), declared.size()) << "a call declared twice";
    // Indexing adds a missing call with count 0, which fails here. The added entry cannot upset
    // the next loop, because its name is a declared one.
    for (const std::string &call : declared)
        EXPECT_EQ(listed[call], 1) << call << ": in neither or both of kTracedCalls and kExemptCalls (trace.h)";
    for (const auto &entry : listed)
        EXPECT_TRUE(declaredSet.count(entry.first)) << entry.first << ": in trace.h but not declared in <os2.h>";
}

// The layer as a program sees it in a sandbox: drive C: on a scratch directory, a profile of
// its own, the headless PM backend, and the current directory on C:.
class TracedCallsTest : public ::testing::Test {
protected:
    // OS2_DRIVES is only cleared here. Its value needs the resolved path of a directory that SetUp
    // has yet to create.
    TracedCallsTest()
        : drives_("OS2_DRIVES", nullptr), ini_("OS2_USER_INI", (scratch_ / "user.ini").c_str()),
          pm_("OS2_PM", "headless"), screen_("OS2_SCREEN", nullptr) {}
    // The order counts: the old directory is saved before chdir, the drive's directory is made
    // before realpath, which fails on a missing path, and the layer is reset last, with the drive
    // map and current directory already in place.
    void SetUp() override {
        ASSERT_TRUE(gTraceSet);
        char cwd[PATH_MAX], root[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        vxtest::MakeDirs(scratch_ / "c");
        ASSERT_NE(::realpath((scratch_ / "c").c_str(), root), nullptr);
        ::setenv("OS2_DRIVES", ("C=" + std::string(root)).c_str(), 1);
        ASSERT_EQ(::chdir(root), 0);
        vxtest::ResetLayerForTests();
    }
    // Leaves the scratch directory while it still exists: gtest calls TearDown before the
    // fixture's members are destroyed. For the same reason the environment members are still alive
    // during this reset.
    void TearDown() override {
        EXPECT_EQ(::chdir(savedCwd_.c_str()), 0);
        vxtest::ResetLayerForTests();
    }

    // Must stay declared before the environment members: ini_ is built from its path, and members
    // are constructed in order of declaration and destroyed in reverse.
    vxtest::ScratchDir scratch_;

private:
    vxtest::ScopedEnv drives_, ini_, pm_, screen_;
    std::string savedCwd_;
};

// Drops DosOpen's return code, so a caller that cares must look at the handle, which starts as 0,
// or at the trace. An existing file is opened rather than refused. The DosOpen made here writes a
// trace line of its own.
HFILE OpenNew(const char *path) {
    HFILE hf = 0;
    ULONG action = 0;
    DosOpen(path, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
    return hf;
}

// Shared by several drivers and the queue test. Each closes its queue before it ends, so the name
// can be created again.
const char kQueue[] = "\\QUEUES\\TRACE_RULE.QUE";

// Atomic because the created thread sets it while the test thread polls it.
std::atomic<bool> gThreadRan{false};
void APIENTRY NoteThreadRan(ULONG_PTR) { gThreadRan = true; }

// A child of HWND_OBJECT is never displayed, which is enough for calls that only need a valid
// window. The caller destroys it.
HWND ObjectWindow() {
    return WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_BOTTOM, 0, nullptr, nullptr);
}

// One way to make each traced call once (success or failure alike writes the line). A call
// added to kTracedCalls needs its entry here; the test says so.
const std::map<std::string, std::function<void()>> &Drivers() {
    // Built on the first call and then shared, so an iterator from one Drivers() call can be
    // compared with end() from another. A driver may make other traced calls to prepare or clean
    // up; the test picks out its lines by call name.
    static const std::map<std::string, std::function<void()>> drivers = {
        {"DosOpen", [] { DosClose(OpenNew("C:\\OPENED.TXT")); }},
        {"DosDelete", [] { DosClose(OpenNew("C:\\GONE.TXT")); DosDelete("C:\\GONE.TXT"); }},
        {"DosSetPathInfo", [] {
             DosClose(OpenNew("C:\\ATTR.TXT"));
             FILESTATUS3 status = {};
             status.attrFile = FILE_READONLY;
             DosSetPathInfo("C:\\ATTR.TXT", FIL_STANDARD, &status, sizeof status, 0);
         }},
        {"DosCreateDir", [] { DosCreateDir("C:\\MADE", nullptr); }},
        {"DosDeleteDir", [] { DosCreateDir("C:\\EMPTY", nullptr); DosDeleteDir("C:\\EMPTY"); }},
        {"DosMove", [] { DosClose(OpenNew("C:\\FROM.TXT")); DosMove("C:\\FROM.TXT", "C:\\TO.TXT"); }},
        {"DosSetDefaultDisk", [] { DosSetDefaultDisk(3); }},
        {"DosSetCurrentDir", [] { DosCreateDir("C:\\WORK", nullptr); DosSetCurrentDir("C:\\WORK"); }},
        {"DosSetExtLIBPATH", [] { DosSetExtLIBPATH("C:\\", BEGIN_LIBPATH); }},
        {"DosCreateThread", [] {
             TID tid = 0;
             // Cleared before the thread exists; clearing it afterwards could wipe out the mark
             // the thread has just made. The wait is skipped when no thread was created, as
             // nothing would set the flag.
             gThreadRan = false;
             if (DosCreateThread(&tid, NoteThreadRan, 0, CREATE_READY, 65536) == NO_ERROR)
                 vxtest::WaitUntil([] { return gThreadRan.load(); });
         }},
        {"DosStartSession", [] {
             STARTDATA sd = {};
             sd.Length = sizeof sd;
             sd.PgmName = const_cast<PSZ>("C:\\NONE.EXE");
             ULONG session = 0;
             PID pid = 0;
             DosStartSession(&sd, &session, &pid); // no such program: traced with its code
         }},
        {"DosCreateQueue", [] {
             HQUEUE hq = 0;
             if (DosCreateQueue(&hq, QUE_FIFO, kQueue) == NO_ERROR) DosCloseQueue(hq);
         }},
        {"DosOpenQueue", [] {
             // No code here creates this queue, so the open is meant to fail, and the failed call
             // still has to write its line.
             PID owner = 0;
             HQUEUE hq = 0;
             if (DosOpenQueue(&owner, &hq, "\\QUEUES\\TRACE_RULE_NONE.QUE") == NO_ERROR) DosCloseQueue(hq);
         }},
        {"DosReadQueue", [] {
             HQUEUE hq = 0;
             if (DosCreateQueue(&hq, QUE_FIFO, kQueue) != NO_ERROR) return;
             REQUESTDATA request = {};
             ULONG size = 0;
             PVOID data = nullptr;
             BYTE priority = 0;
             // The queue is empty and has no writer, so a waiting read would block the test;
             // DCWW_NOWAIT makes it return at once.
             DosReadQueue(hq, &request, &size, &data, 0, DCWW_NOWAIT, &priority, 0);
             DosCloseQueue(hq);
         }},
        {"DosWriteQueue", [] {
             HQUEUE hq = 0;
             if (DosCreateQueue(&hq, QUE_FIFO, kQueue) != NO_ERROR) return;
             DosWriteQueue(hq, 7, 0, nullptr, 0);
             DosCloseQueue(hq);
         }},
        {"DosCloseQueue", [] {
             HQUEUE hq = 0;
             if (DosCreateQueue(&hq, QUE_FIFO, kQueue) == NO_ERROR) DosCloseQueue(hq);
         }},
        {"PrfWriteProfileString", [] { PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "Value"); }},
        {"WinCreateStdWindow", [] {
             // The style argument is 0, without WS_VISIBLE, so the frame is created hidden and
             // destroyed straight away.
             ULONG flags = FCF_DLGBORDER;
             HWND client = NULLHANDLE;
             WinDestroyWindow(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, "", 0, NULLHANDLE, 0, &client));
         }},
        {"WinCreateWindow", [] { WinDestroyWindow(ObjectWindow()); }},
        {"WinSetPresParam", [] {
             HWND w = ObjectWindow();
             ULONG black = 0;
             WinSetPresParam(w, PP_FOREGROUNDCOLOR, sizeof black, &black);
             WinDestroyWindow(w);
         }},
        {"WinSetWindowText", [] {
             HWND w = ObjectWindow();
             WinSetWindowText(w, "text");
             WinDestroyWindow(w);
         }},
        {"WinSetWindowPos", [] {
             HWND w = ObjectWindow();
             // With SWP_SIZE alone only the size 3 by 4 is applied; the position 1, 2 and HWND_TOP
             // are ignored.
             WinSetWindowPos(w, HWND_TOP, 1, 2, 3, 4, SWP_SIZE);
             WinDestroyWindow(w);
         }},
        {"WinPostMsg", [] {
             HWND w = ObjectWindow();
             // Nothing fetches the message; the line is due for the post itself.
             WinPostMsg(w, WM_USER, MPVOID, MPVOID);
             WinDestroyWindow(w);
         }},
        {"WinDestroyWindow", [] { WinDestroyWindow(ObjectWindow()); }},
        {"WinMessageBox", [] { WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "title", 1, MB_OK); }},
    };
    return drivers;
}

// Makes the calls in the order of kTracedCalls, inside one PM session. Failures for a single call
// are recorded and the loop moves on, so one run reports all the calls at fault.
TEST_F(TracedCallsTest, EachTracedCallWritesItsLineWithExactlyItsFields) {
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    ASSERT_NE(WinCreateMsgQueue(hab, 0), NULLHANDLE);
    for (const TracedCall &c : kTracedCalls) {
        auto driver = Drivers().find(c.call);
        if (driver == Drivers().end()) {
            ADD_FAILURE() << c.call << ": traced, but this test has no way to make the call";
            continue;
        }
        // Remembers how many records exist, so that only those added by this driver are examined.
        // This relies on the trace only growing: a shorter file would put the start of the slice
        // past its end.
        size_t before = vxtest::ReadTrace(gTracePath).size();
        driver->second();
        std::vector<vxtest::TraceRecord> all = vxtest::ReadTrace(gTracePath);
        std::vector<vxtest::TraceRecord> mine(all.begin() + static_cast<long>(before), all.end());
        std::vector<vxtest::TraceRecord> lines = vxtest::TraceCalls(mine, c.call);
        if (lines.empty()) {
            ADD_FAILURE() << c.call << ": traced by trace.h, but wrote no line";
            continue;
        }
        std::set<std::string> expected = Words(c.fields);
        // These three belong on the line of any traced call, so trace.h does not list them. Fields
        // of "old new" would give the set call, new, old, pid, result.
        expected.insert({"call", "pid", "result"});
        for (const vxtest::TraceRecord &line : lines) {
            std::set<std::string> got;
            for (const auto &field : line.fields) got.insert(field.first);
            // Comparing whole sets catches an extra field as well as a missing one.
            EXPECT_EQ(got, expected) << c.call;
            EXPECT_EQ(line.num("pid"), ::getpid()) << c.call;
        }
    }
    // The reverse check: a driver left behind after its call was taken out of kTracedCalls is
    // reported too.
    for (const auto &driver : Drivers()) {
        bool traced = false;
        for (const TracedCall &c : kTracedCalls) traced = traced || driver.first == c.call;
        EXPECT_TRUE(traced) << driver.first << ": made here, but not traced in trace.h";
    }
}

// The fields of the calls that had no line before the rule, with their values.
TEST_F(TracedCallsTest, FileSystemCallsTraceTheirPathsFlagsAndHandles) {
    size_t before = vxtest::ReadTrace(gTracePath).size();
    HFILE hf = OpenNew("C:\\NEW.TXT");
    HFILE none = 0;
    ULONG action = 0;
    // Fails because the parent directory does not exist, which gives a line for an open without a
    // handle.
    APIRET missing = DosOpen("C:\\NO\\SUCH.TXT", &none, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                             OPEN_ACCESS_READONLY, nullptr);
    DosClose(hf);
    FILESTATUS3 status = {};
    status.attrFile = FILE_READONLY;
    DosSetPathInfo("C:\\NEW.TXT", FIL_STANDARD, &status, sizeof status, 0);
    // A null buffer holds no attributes to report, so this line must show "null" for them and an
    // error result.
    DosSetPathInfo("C:\\NEW.TXT", FIL_STANDARD, nullptr, 0, 0);
    DosCreateDir("C:\\DIR", nullptr);
    DosMove("C:\\DIR", "C:\\MOVED");
    DosSetCurrentDir("C:\\MOVED");
    // Steps out of the directory first, because the current directory cannot be deleted and the
    // deletion below is expected to succeed.
    DosSetCurrentDir("C:\\");
    DosDeleteDir("C:\\MOVED");
    // Drives A to Z are numbered 1 to 26, so 27 is the first number past the end.
    DosSetDefaultDisk(27);

    std::vector<vxtest::TraceRecord> all = vxtest::ReadTrace(gTracePath);
    std::vector<vxtest::TraceRecord> lines(all.begin() + static_cast<long>(before), all.end());
    std::vector<std::string> calls;
    for (const auto &line : lines) calls.push_back(line["call"]);
    // Pins the order as well as the names, since the checks below go by index. DosClose was called
    // too but must leave no line.
    EXPECT_EQ(calls, (std::vector<std::string>{"DosOpen", "DosOpen", "DosSetPathInfo", "DosSetPathInfo",
                                               "DosCreateDir", "DosMove", "DosSetCurrentDir", "DosSetCurrentDir",
                                               "DosDeleteDir", "DosSetDefaultDisk"}));
    // Fatal, unlike the comparison above, because indexing a shorter vector would be undefined.
    ASSERT_EQ(lines.size(), 10u);

    EXPECT_EQ(lines[0]["path"], "C:\\NEW.TXT");
    EXPECT_TRUE(lines[0].isString.at("path"));
    EXPECT_EQ(lines[0].num("flags"), OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS);
    EXPECT_EQ(lines[0].num("mode"), OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
    EXPECT_EQ(lines[0].num("attributes"), FILE_NORMAL);
    EXPECT_EQ(lines[0].num("handle"), static_cast<long long>(hf));
    EXPECT_EQ(lines[0].num("action"), FILE_CREATED);
    EXPECT_EQ(lines[0].num("result"), NO_ERROR);
    EXPECT_EQ(lines[1]["handle"], "null");
    EXPECT_EQ(lines[1]["action"], "null");
    // The exact error code is left open: the trace must agree with what the caller got, and that
    // must not be success.
    EXPECT_EQ(lines[1].num("result"), static_cast<long long>(missing));
    EXPECT_NE(missing, static_cast<APIRET>(NO_ERROR));

    EXPECT_EQ(lines[2].num("attributes"), FILE_READONLY);
    EXPECT_EQ(lines[2].num("level"), FIL_STANDARD);
    EXPECT_EQ(lines[3]["attributes"], "null");
    EXPECT_NE(lines[3].num("result"), NO_ERROR);

    EXPECT_EQ(lines[4]["path"], "C:\\DIR");
    EXPECT_EQ(lines[5]["old"], "C:\\DIR");
    EXPECT_EQ(lines[5]["new"], "C:\\MOVED");
    EXPECT_EQ(lines[6]["path"], "C:\\MOVED");
    EXPECT_EQ(lines[8]["path"], "C:\\MOVED");
    // Covers the five directory calls, indexes 4 to 8. The return to the root, index 7, is checked
    // only here.
    for (size_t i = 4; i < 9; ++i) EXPECT_EQ(lines[i].num("result"), NO_ERROR) << calls[i];
    EXPECT_EQ(lines[9].num("disk"), 27);
    EXPECT_EQ(lines[9].num("result"), ERROR_INVALID_DRIVE);
}

TEST_F(TracedCallsTest, QueueCallsTraceTheirNamesAndElements) {
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, kQueue), NO_ERROR);
    // Taken after the queue is created, so the slice starts with the DosOpenQueue line.
    size_t before = vxtest::ReadTrace(gTracePath).size();
    PID owner = 0;
    HQUEUE opened = 0;
    // Whether a process may open its own queue is not settled here; the test only asks that the
    // traced result equals the returned one.
    APIRET open = DosOpenQueue(&owner, &opened, kQueue);
    char data[] = "abc";
    // The size is 4, as sizeof counts the terminating zero of "abc".
    DosWriteQueue(hq, 9, sizeof data, data, 0);
    DosWriteQueue(0xBAD, 1, 0, nullptr, 0);
    // If the open returned the same handle, closing it here would make the next DosCloseQueue a
    // second close.
    if (open == NO_ERROR && opened != hq) DosCloseQueue(opened);
    DosCloseQueue(hq);

    std::vector<vxtest::TraceRecord> all = vxtest::ReadTrace(gTracePath);
    std::vector<vxtest::TraceRecord> lines(all.begin() + static_cast<long>(before), all.end());
    std::vector<vxtest::TraceRecord> opens = vxtest::TraceCalls(lines, "DosOpenQueue");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["name"], kQueue);
    EXPECT_EQ(opens[0].num("result"), static_cast<long long>(open));
    std::vector<vxtest::TraceRecord> writes = vxtest::TraceCalls(lines, "DosWriteQueue");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].num("request"), 9);
    EXPECT_EQ(writes[0].num("size"), static_cast<long long>(sizeof data));
    EXPECT_EQ(writes[0].num("priority"), 0);
    EXPECT_EQ(writes[0].num("result"), NO_ERROR);
    EXPECT_EQ(writes[1].num("result"), ERROR_QUE_INVALID_HANDLE);
}

} // namespace
