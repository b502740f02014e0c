// The installer launch, run end to end: program path, argument string, library path and the
// session record the loader receives; an installer's own exit code; two stubs at once.
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"
#include "testsupport/queue_squatter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

namespace e2e {
namespace {

std::string Dir(const std::string &path, char sep) { return path.substr(0, path.rfind(sep)); }

struct ArgumentCase {
    const char *name;
    const char *stub;          // OS/2 path of the self-installing file
    const char *registered;    // profile value, or null for no entry
    const char *version;       // installed version
    const char *tmp;           // TMP
    const char *program;       // expected program; ending in a backslash: a private directory in there
    const char *args;          // expected argument string, exactly
};
void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }

const ArgumentCase kArgumentCases[] = {
    {"EmbeddedCopyWithProfile", "C:\\DL\\PKG.EXE", "D:\\APPS\\VORNIX", "0.9.19", "C:\\TEMP",
     "C:\\TEMP\\", "-I -S -dD:\\APPS\\VORNIX C:\\DL\\PKG.EXE"},
    {"InstalledCopy", "C:\\DL\\PKG.EXE", "D:\\APPS\\VORNIX", "0.9.21", "C:\\TEMP",
     "D:\\APPS\\VORNIX\\VORNIX.EXE", "-I -dD:\\APPS\\VORNIX C:\\DL\\PKG.EXE"},
    {"EmbeddedCopyWithoutProfile", "C:\\DL\\PKG.EXE", nullptr, "", "C:\\TEMP",
     "C:\\TEMP\\", "-I -S C:\\DL\\PKG.EXE"},
    {"StubPathWithBlankIsQuoted", "C:\\MY DL\\PKG.EXE", "D:\\APPS\\VORNIX", "0.9.21", "C:\\TEMP",
     "D:\\APPS\\VORNIX\\VORNIX.EXE", "-I -dD:\\APPS\\VORNIX \"C:\\MY DL\\PKG.EXE\""},
    {"EmbeddedStubPathWithBlankIsQuoted", "C:\\MY DL\\PKG.EXE", "D:\\MY APPS\\VORNIX", "0.9.19", "C:\\TEMP",
     "C:\\TEMP\\", "-I -S -dD:\\MY APPS\\VORNIX \"C:\\MY DL\\PKG.EXE\""},
    {"ProfileDirectoryWithBlankIsNotQuoted", "C:\\DL\\PKG.EXE", "D:\\MY APPS\\VORNIX", "0.9.21", "C:\\TEMP",
     "D:\\MY APPS\\VORNIX\\VORNIX.EXE", "-I -dD:\\MY APPS\\VORNIX C:\\DL\\PKG.EXE"},
    {"TabInStubPathIsNotQuoted", "C:\\T\tB\\PKG.EXE", nullptr, "", "C:\\TEMP",
     "C:\\TEMP\\", "-I -S C:\\T\tB\\PKG.EXE"},
    {"TempDirIsTheDriveRoot", "C:\\DL\\PKG.EXE", nullptr, "", "C:\\", "C:\\",
     "-I -S C:\\DL\\PKG.EXE"},
};

class LaunchArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(LaunchArguments, TheInstallerGetsItsProgramArgumentsAndLibraryPath) {
    const ArgumentCase &c = GetParam();
    SfxSandbox box;
    if (c.registered != nullptr) {
        box.InstallAt(c.registered, c.version);
        box.Register(c.registered);
    }
    box.MakeSelfInstaller(c.stub);
    RunOptions options;
    options.env["TMP"] = c.tmp;

    StubRun run = box.RunStub(c.stub, options);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err;
    EXPECT_EQ(run.boxCount(), 0) << run.boxText();
    auto starts = run.calls("DosStartSession");
    ASSERT_EQ(starts.size(), 1u);
    const vxtest::TraceRecord &start = starts[0];
    const std::string program = start["program"];
    const std::string expected = c.program;
    const bool embedded = expected.back() == '\\';
    if (embedded) EXPECT_TRUE(SfxSandbox::IsPrivateProgram(program, expected)) << program;
    else EXPECT_EQ(program, expected);
    EXPECT_EQ(start["title"], program);
    EXPECT_EQ(start["inputs"], c.args);
    EXPECT_EQ(start.num("related"), 1);
    EXPECT_EQ(start.num("fgbg"), 1);
    EXPECT_EQ(start.num("traceopt"), 0);
    EXPECT_EQ(start["termq"], "\\queues\\vornix_stub.que");
    EXPECT_EQ(start.num("inheritopt"), 1);
    EXPECT_EQ(start.num("sessiontype"), 0);
    EXPECT_EQ(start.num("pgmcontrol"), 0);
    EXPECT_EQ(start.num("result"), 0);

    // The installer's directory goes in front of the library path, exactly as given.
    auto libpath = run.calls("DosSetExtLIBPATH");
    ASSERT_EQ(libpath.size(), 1u);
    EXPECT_EQ(libpath[0]["path"], Dir(program, '\\'));
    EXPECT_EQ(libpath[0].num("flags"), 1);

    auto queues = run.calls("DosCreateQueue");
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0]["name"], "\\queues\\vornix_stub.que");
    EXPECT_EQ(queues[0].num("flags"), 4);
    ASSERT_EQ(run.calls("DosReadQueue").size(), 1u);
    EXPECT_EQ(run.calls("DosReadQueue")[0].num("wait"), 0);
    EXPECT_EQ(run.calls("DosCloseQueue").size(), 1u);

    // What the loader was given.
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    const e2e::LoaderCall &call = run.loaderCalls[0];
    EXPECT_EQ(call.argc, 2);
    EXPECT_EQ(call.args, c.args);
    EXPECT_EQ(call.beginLibPath, Dir(program, '\\'));
    if (embedded) {
        // It runs from inside the private directory, where the worker unpacked.
        EXPECT_EQ(call.cwd, Dir(call.program, '/'));
        EXPECT_EQ(call.ini, "embedded");
    } else {
        EXPECT_EQ(call.program, box.Host(program));
        EXPECT_EQ(call.cwd, Dir(box.Host(c.stub), '/'));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchArguments, ::testing::ValuesIn(kArgumentCases),
                         vxtest::CaseName<ArgumentCase>);

// However the installer ends, its session has ended: the stub ends with 0 and cleans up.
struct InstallerEnding {
    const char *name;
    int exitCode;
    int signal;
};
void PrintTo(const InstallerEnding &c, std::ostream *os) { *os << c.name; }

const InstallerEnding kEndings[] = {{"ExitCode3", 3, 0}, {"KilledBySigkill", 0, 9}, {"KilledBySigterm", 0, 15}};

class LaunchInstallerEnding : public ::testing::TestWithParam<InstallerEnding> {};

TEST_P(LaunchInstallerEnding, StillEndsTheStubWithZeroAndItsFilesAreDeleted) {
    SfxSandbox box;
    box.MakeSelfInstaller("C:\\DL\\PKG.EXE");
    RunOptions options;
    options.loaderExit = GetParam().exitCode;
    options.loaderSignal = GetParam().signal;
    StubRun run = box.RunStub("C:\\DL\\PKG.EXE", options);
    EXPECT_EQ(run.exitCode(), 0) << run.result.err;
    EXPECT_EQ(run.boxCount(), 0) << run.boxText();
    EXPECT_EQ(run.loaderCalls.size(), 1u);
    EXPECT_EQ(run.calls("DosDelete").size(), 6u); // the five installer files and the lock file
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

INSTANTIATE_TEST_SUITE_P(Endings, LaunchInstallerEnding, ::testing::ValuesIn(kEndings),
                         vxtest::CaseName<InstallerEnding>);

// Two self-installing files in one sandbox; the first is started in the background and held
// inside its installer until Release(). started() tells whether its installer came up.
class HeldFirstStub {
public:
    explicit HeldFirstStub(SfxSandbox &box, const std::string &pidFile = "") : box_(box) {
        box.MakeSelfInstaller("C:\\DL\\FIRST.EXE");
        box.MakeSelfInstaller("C:\\DL\\SECOND.EXE");
        release_ = box.root() + "/release-first";
        RunOptions options;
        options.loaderWaitFor = release_;
        options.traceName = "first.jsonl";
        options.pidFile = pidFile;
        thread_ = std::thread([this, options] { run_ = box_.RunStub("C:\\DL\\FIRST.EXE", options); });
        started_ = vxtest::WaitUntil([&] { return box.LoaderCalls().size() == 1; });
    }
    ~HeldFirstStub() { Release(); }
    bool started() const { return started_; }
    // Lets the installer end and waits for the stub; its run is then complete.
    const StubRun &Release() {
        if (thread_.joinable()) {
            vxtest::WriteFile(release_, "");
            thread_.join();
        }
        return run_;
    }

private:
    SfxSandbox &box_;
    std::string release_;
    StubRun run_;
    std::thread thread_;
    bool started_ = false;
};

// The termination queue's name is the user's, whatever the environment: while one stub waits
// for its installer, a second one cannot wait too, though it is given another runtime or
// temporary directory. Its launch fails with ERROR_QUE_DUPLICATE (332) and starts nothing; the
// private directory it unpacked into goes at once, and the first one's, in use, stays.
TEST(Launch, ASecondStubStartedWhileTheFirstWaitsFailsWithTheDuplicateQueueCode) {
    SfxSandbox box;
    HeldFirstStub held(box);
    bool firstStarted = held.started();
    const std::vector<std::string> firstDirs = SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP"));
    struct Environment {
        const char *what;
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
    } environments[] = {
        {"the same environment", {}, {}},
        {"another XDG_RUNTIME_DIR", {{"XDG_RUNTIME_DIR", box.root() + "/work"}}, {}},
        {"a TMPDIR", {{"TMPDIR", box.root() + "/work"}}, {}},
        {"no XDG_RUNTIME_DIR", {}, {"XDG_RUNTIME_DIR"}},
    };
    std::vector<StubRun> seconds;
    for (const Environment &e : environments) {
        if (!firstStarted) break;
        RunOptions secondOptions;
        secondOptions.traceName = "second.jsonl";
        secondOptions.env = e.set;
        secondOptions.unset = e.unset;
        seconds.push_back(box.RunStub("C:\\DL\\SECOND.EXE", secondOptions));
        EXPECT_EQ(SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP")), firstDirs) << e.what;
    }
    const StubRun &first = held.Release();

    ASSERT_TRUE(firstStarted) << "the first stub never started its installer: " << first.result.err;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const StubRun &second = seconds[i];
        EXPECT_EQ(second.exitCode(), 1) << environments[i].what << ": " << second.result.err;
        EXPECT_EQ(second.boxText(), e2e::GenericMessage(332)) << environments[i].what;
        EXPECT_TRUE(second.calls("DosStartSession").empty()) << environments[i].what;
    }
    EXPECT_EQ(box.LoaderCalls().size(), 1u) << "a second stub started an installer";

    EXPECT_EQ(first.exitCode(), 0) << first.result.err;
    EXPECT_EQ(first.boxCount(), 0) << first.boxText();
    EXPECT_EQ(firstDirs.size(), 1u);
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

// Another user who holds every name the queues were ever kept under and squats on the obvious
// places in /tmp and /run/user blocks no stub: one runs, a second one of the same user at the
// same time still gets 332, and one after them runs again.
TEST(Launch, AnotherUsersSquatsOnTheQueueNamesBlockNoStub) {
    vxtest::QueueSquatter squatter(::geteuid());
    if (!squatter.started()) GTEST_SKIP() << squatter.why();
    ASSERT_FALSE(squatter.held().empty());
    SfxSandbox box;
    HeldFirstStub held(box);
    bool firstStarted = held.started();
    StubRun second, third;
    if (firstStarted) second = box.RunStub("C:\\DL\\SECOND.EXE");
    const StubRun &first = held.Release();
    third = box.RunStub("C:\\DL\\SECOND.EXE");

    ASSERT_TRUE(firstStarted) << "blocked: " << first.result.err;
    EXPECT_EQ(first.exitCode(), 0) << first.result.err;
    EXPECT_EQ(second.exitCode(), 1) << second.result.err;
    EXPECT_EQ(second.boxText(), e2e::GenericMessage(332));
    EXPECT_EQ(third.exitCode(), 0) << third.result.err << third.boxText();
    EXPECT_EQ(box.LoaderCalls().size(), 2u);
}

// Whether a lock on the private directory's lock file could be had now: no process of its run
// holds it any more.
bool RunLockFree(const std::string &hostDir) {
    int fd = ::open((hostDir + "/VXSFX.LCK").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool free = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    ::close(fd);
    return free;
}

int PidIn(const std::string &file) { return std::atoi(vxtest::ReadFile(file).c_str()); }

// A stub that is killed while its installer runs lets go of the queue name at once, and its
// installer, a related child session, ends with it. The killed one's private directory stays
// behind, its lock free once the last process of the run is gone; the next stub removes it and
// runs all the same.
TEST(Launch, AStubKilledWhileItWaitsLeavesTheQueueNameFreeForTheNext) {
    SfxSandbox box;
    const std::string pidFile = box.root() + "/first.pid";
    HeldFirstStub held(box, pidFile);
    pid_t firstPid = static_cast<pid_t>(PidIn(pidFile));
    bool killed = box.LoaderCalls().size() == 1 && firstPid > 0 && ::kill(firstPid, SIGKILL) == 0;
    StubRun second;
    std::vector<std::string> left;
    bool installerGone = false;
    if (killed) {
        // Until the first stub is gone, its name may still be held.
        vxtest::WaitUntil([&] { return !vxtest::IsRunning(firstPid); });
        installerGone = vxtest::WaitUntil([&] { return !vxtest::IsRunning(box.LoaderCalls()[0].pid); }, 5000);
        left = SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP"));
        // The loader's own short-lived children may hold the run's lock a moment longer.
        for (const std::string &d : left) vxtest::WaitUntil([&] { return RunLockFree(box.Host("C:\\TEMP") + "/" + d); });
        RunOptions secondOptions;
        secondOptions.traceName = "second.jsonl";
        second = box.RunStub("C:\\DL\\SECOND.EXE", secondOptions);
    }
    const StubRun &first = held.Release();

    ASSERT_TRUE(killed) << "the first stub never started its installer: " << first.result.err;
    EXPECT_EQ(first.exitCode(), 128 + SIGKILL);
    EXPECT_TRUE(installerGone) << "the killed stub's installer ran on";
    EXPECT_EQ(second.exitCode(), 0) << second.result.err << second.boxText();
    EXPECT_EQ(second.boxCount(), 0) << second.boxText();
    EXPECT_EQ(box.LoaderCalls().size(), 2u);
    ASSERT_EQ(left.size(), 1u);
    bool sweptTheFirst = false;
    for (const auto &d : second.calls("DosDelete"))
        sweptTheFirst = sweptTheFirst || d["path"].find(left[0]) != std::string::npos;
    EXPECT_TRUE(sweptTheFirst) << "the second stub removed the first one's files";
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

// The run's lock is the installer's too: a process the installer left behind keeps the
// killed stub's private directory (its installer files) from the next stub's sweep for as
// long as it lives, and once it is gone the sweep after takes the directory.
TEST(Launch, AKilledStubsDirectoryIsNotSweptWhileAProcessOfItsRunLives) {
    SfxSandbox box;
    box.MakeSelfInstaller("C:\\DL\\FIRST.EXE");
    box.MakeSelfInstaller("C:\\DL\\SECOND.EXE");
    const std::string release = box.root() + "/release-first";
    const std::string background = box.root() + "/release-background";
    const std::string pidFile = box.root() + "/first.pid";

    RunOptions firstOptions;
    firstOptions.loaderWaitFor = release;
    firstOptions.loaderBackground = background;
    firstOptions.traceName = "first.jsonl";
    firstOptions.pidFile = pidFile;
    StubRun first;
    std::thread firstStub([&] { first = box.RunStub("C:\\DL\\FIRST.EXE", firstOptions); });

    bool started = vxtest::WaitUntil([&] { return box.LoaderCalls().size() == 1 && PidIn(background + ".pid") > 0; });
    pid_t firstPid = static_cast<pid_t>(PidIn(pidFile));
    pid_t left = static_cast<pid_t>(PidIn(background + ".pid"));
    bool killed = started && firstPid > 0 && ::kill(firstPid, SIGKILL) == 0;
    bool installerGone = false, leftRuns = false;
    std::vector<std::string> firstDir, afterSecond, afterThird;
    StubRun second, third;
    if (killed) {
        vxtest::WaitUntil([&] { return !vxtest::IsRunning(firstPid); });
        installerGone = vxtest::WaitUntil([&] { return !vxtest::IsRunning(box.LoaderCalls()[0].pid); }, 5000);
        firstDir = SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP"));
        leftRuns = vxtest::IsRunning(left);
        RunOptions secondOptions;
        secondOptions.traceName = "second.jsonl";
        second = box.RunStub("C:\\DL\\SECOND.EXE", secondOptions);
        afterSecond = SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP"));
        vxtest::WriteFile(background, "");
        vxtest::WaitUntil([&] { return !vxtest::IsRunning(left); });
        for (const std::string &d : firstDir)
            vxtest::WaitUntil([&] { return RunLockFree(box.Host("C:\\TEMP") + "/" + d); });
        third = box.RunStub("C:\\DL\\SECOND.EXE", secondOptions);
        afterThird = SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP"));
    }
    vxtest::WriteFile(release, "");
    vxtest::WriteFile(background, "");
    firstStub.join();

    ASSERT_TRUE(killed) << "the first stub never started its installer: " << first.result.err;
    EXPECT_TRUE(installerGone) << "the killed stub's installer ran on";
    ASSERT_TRUE(leftRuns) << "the installer's background process ended with it";
    ASSERT_EQ(firstDir.size(), 1u);
    EXPECT_EQ(second.exitCode(), 0) << second.result.err << second.boxText();
    EXPECT_EQ(afterSecond, firstDir) << "swept while a process of its run lived";
    EXPECT_EQ(third.exitCode(), 0) << third.result.err << third.boxText();
    EXPECT_TRUE(afterThird.empty()) << "left after its run ended";
    EXPECT_EQ(box.LoaderCalls().size(), 3u);
}

} // namespace
} // namespace e2e
