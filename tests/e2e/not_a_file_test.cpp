// Names that are not files, run end to end: a FIFO, a device and a socket as each of the files
// the stub opens by a name it is given (the profile, a registered VORNIX.EXE, a neighbouring
// archive, the trace). Each run ends by itself, within a time limit and a cap on its memory,
// the way the case says; none waits, none reads a device dry.
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"
#include "testsupport/not_a_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace e2e {
namespace {

using vxtest::NotAFile;

const int kTimeLimit = 20;
const int kMemoryLimitMiB = 256; // far below what reading /dev/zero to its end would take

enum class Role { Profile, RegisteredExe, ArchiveCandidate, Trace };

const char *RoleName(Role role) {
    switch (role) {
    case Role::Profile: return "Profile";
    case Role::RegisteredExe: return "RegisteredExe";
    case Role::ArchiveCandidate: return "ArchiveCandidate";
    case Role::Trace: return "Trace";
    }
    return "?";
}

RunOptions Limited() {
    RunOptions options;
    options.timeLimit = kTimeLimit;
    options.memoryLimitMiB = kMemoryLimitMiB;
    return options;
}

// What is still at a name: the kind of file that was made there must not have been replaced.
mode_t KindAt(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class NotAFileRun : public ::testing::TestWithParam<std::tuple<NotAFile, Role>> {
protected:
    NotAFile kind() const { return std::get<0>(GetParam()); }
    Role role() const { return std::get<1>(GetParam()); }

    // Makes the thing at host path and remembers it, so that the test can see it is still there.
    std::string Plant(const std::string &host) {
        vxtest::MakeNotAFile(host, kind());
        planted_ = host;
        plantedKind_ = KindAt(host);
        return host;
    }
    void ExpectPlantedUntouched() const {
        EXPECT_EQ(KindAt(planted_), plantedKind_) << planted_ << " was replaced";
        for (const char *suffix : {".lock", ".new"})
            EXPECT_FALSE(vxtest::FileExists(planted_ + suffix)) << planted_ << suffix << " was made";
    }

    SfxSandbox box;

private:
    std::string planted_;
    mode_t plantedKind_ = 0;
};

TEST_P(NotAFileRun, EndsAsTheCaseSaysWithoutWaiting) {
    RunOptions options = Limited();
    switch (role()) {
    // The profile reads as empty, so the stub runs its own installer, without "-d"; the layer
    // says once why the profile was passed over.
    case Role::Profile: {
        box.MakeSelfInstaller(kStub);
        std::string profile = Plant(box.root() + "/profile");
        options.env["OS2_USER_INI"] = profile;
        StubRun run = box.RunStub(kStub, options);
        EXPECT_EQ(run.exitCode(), 0) << run.result.err;
        EXPECT_EQ(run.result.err, "os2: the user profile " + profile +
                                      " is not a regular file or may not be read; it reads as empty and is not "
                                      "written\n");
        ASSERT_EQ(run.loaderCalls.size(), 1u);
        EXPECT_EQ(run.loaderCalls[0].ini, "embedded");
        EXPECT_EQ(run.loaderCalls[0].args, "-I -S C:\\DL\\PKG.EXE");
        break;
    }
    // The probe's open is refused (ERROR_ACCESS_DENIED), which makes the directory invalid.
    case Role::RegisteredExe: {
        box.MakeSelfInstaller(kStub);
        vxtest::MakeDirs(box.Host("D:\\VORNIX"));
        Plant(box.Host("D:\\VORNIX") + "/VORNIX.EXE");
        box.Register("D:\\VORNIX");
        StubRun run = box.RunStub(kStub, options);
        EXPECT_EQ(run.exitCode(), 1) << run.result.err;
        EXPECT_EQ(run.boxText(), e2e::InvalidDirectoryMessage("D:\\VORNIX"));
        EXPECT_EQ(run.result.err, "Vornix: Error: " + e2e::InvalidDirectoryMessage("D:\\VORNIX") + "\n");
        EXPECT_EQ(box.ProfileText(), SfxSandbox::ProfileWithoutEntry());
        EXPECT_TRUE(run.loaderCalls.empty());
        break;
    }
    // Neither pattern's match that is no file is a candidate: the next one is used.
    case Role::ArchiveCandidate: {
        box.MakeSelfInstaller(kStub, std::vector<e2e::Package>{box.SamplePackage()});
        Plant(box.Host("C:\\DL") + "/A.VXA");
        vxtest::MakeNotAFile(box.Host("C:\\DL") + "/VORNIX-A.EXE", kind());
        InstallerSpec neighbour;
        neighbour.origin = "neighbour";
        box.MakeSelfInstaller("C:\\DL\\VORNIX-B.EXE", neighbour);
        StubRun run = box.RunStub(kStub, options);
        EXPECT_EQ(run.exitCode(), 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
        ASSERT_EQ(run.loaderCalls.size(), 1u);
        EXPECT_EQ(run.loaderCalls[0].ini, "neighbour");
        break;
    }
    // A trace that cannot be written to is no trace; the run goes on as without one.
    case Role::Trace: {
        box.MakeSelfInstaller(kStub);
        options.env["OS2_TRACE"] = Plant(box.root() + "/trace");
        StubRun run = box.RunStub(kStub, options);
        EXPECT_EQ(run.exitCode(), 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.loaderCalls.size(), 1u);
        break;
    }
    }
    ExpectPlantedUntouched();
    EXPECT_TRUE(SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndRoles, NotAFileRun,
    ::testing::Combine(::testing::Values(NotAFile::Fifo, NotAFile::Device, NotAFile::Socket),
                       ::testing::Values(Role::Profile, Role::RegisteredExe, Role::ArchiveCandidate, Role::Trace)),
    [](const ::testing::TestParamInfo<NotAFileRun::ParamType> &info) {
        return std::string(RoleName(std::get<1>(info.param))) + "As" + vxtest::NotAFileName(std::get<0>(info.param));
    });

// Everything that is in the FIFO now, reading until the writers are gone or it stays empty.
std::string Drain(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A FIFO that someone reads is a trace like a file, and one whose reader goes away during the
// run costs only the rest of the trace: the stub is not ended by SIGPIPE.
TEST(NotAFile, ATraceFifoWithAReaderGetsTheTraceUntilTheReaderGoes) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string fifo = box.root() + "/trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RunOptions options = Limited();
    options.env["OS2_TRACE"] = fifo;

    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 1 << 20); // room for the whole trace
    StubRun run = box.RunStub(kStub, options);
    const std::string lines = Drain(reader);
    ::close(reader);
    EXPECT_EQ(run.exitCode(), 0) << run.result.err;
    vxtest::WriteFile(box.root() + "/from-fifo.jsonl", lines);
    std::vector<vxtest::TraceRecord> trace = vxtest::ReadTrace(box.root() + "/from-fifo.jsonl");
    EXPECT_EQ(vxtest::TraceCalls(trace, "DosStartSession").size(), 1u) << lines;
    EXPECT_EQ(vxtest::TraceCalls(trace, "DosCloseQueue").size(), 1u) << lines;

    // Now the reader leaves while the installer runs; the lines after it have nowhere to go.
    const std::string release = box.root() + "/release";
    options.loaderWaitFor = release;
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
    StubRun second;
    std::thread stub([&] { second = box.RunStub(kStub, options); });
    for (int i = 0; i < 600 && box.LoaderCalls().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(reader);
    vxtest::WriteFile(release, "");
    stub.join();
    EXPECT_EQ(box.LoaderCalls().size(), 2u);
    EXPECT_EQ(second.exitCode(), 0) << "128 + 13 would be SIGPIPE: " << second.result.err;
    // The lines that had nowhere to go are counted, and told once at the end.
    EXPECT_THAT(second.result.err,
                ::testing::MatchesRegex("os2: OS2_TRACE: [0-9]+ trace lines? dropped: the trace took no more at once\n"));
}

// A trace FIFO whose reader opened it and reads no more: it is full before the stub starts, so
// no line of the run fits. The stub runs all the same, and SIGINT, SIGTERM and SIGHUP still
// end it and its installer with its directory removed; a run that ends by itself ends as ever.
struct StalledTraceCase {
    const char *name;
    int signal; // 0: none, the installer ends by itself
};
void PrintTo(const StalledTraceCase &c, std::ostream *os) { *os << c.name; }

const StalledTraceCase kStalledTraceCases[] = {
    {"Sigterm", SIGTERM}, {"Sigint", SIGINT}, {"Sighup", SIGHUP}, {"NoSignal", 0}};

class StalledTrace : public ::testing::TestWithParam<StalledTraceCase> {};

TEST_P(StalledTrace, NeitherStopsTheStubNorItsEnd) {
    const StalledTraceCase &c = GetParam();
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string fifo = box.root() + "/trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ::close(filler);

    RunOptions options;
    options.env["OS2_TRACE"] = fifo;
    options.timeLimit = 10; // the stub, signal and removal included; a stub still running then is killed
    options.pidFile = box.root() + "/stub.pid";
    if (c.signal != 0) options.loaderWaitFor = box.root() + "/never";
    StubRun run;
    std::thread stub([&] { run = box.RunStub(kStub, options); });
    pid_t pid = 0;
    bool started = vxtest::WaitUntil([&] { return (pid = std::atoi(vxtest::ReadFile(options.pidFile).c_str())) > 0; });
    bool installerRuns = vxtest::WaitUntil([&] { return box.LoaderCalls().size() == 1; });
    if (started && c.signal != 0) ::kill(pid, c.signal);
    stub.join();
    ::close(reader);

    EXPECT_TRUE(installerRuns) << "the stub came as far as its installer";
    EXPECT_FALSE(run.result.timedOut) << "still running after 10 s";
    EXPECT_EQ(run.exitCode(), c.signal != 0 ? 128 + c.signal : 0) << run.result.err;
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
    for (const e2e::LoaderCall &call : run.loaderCalls) EXPECT_FALSE(vxtest::IsRunning(call.pid));
    EXPECT_THAT(run.result.err,
                ::testing::MatchesRegex("os2: OS2_TRACE: [0-9]+ trace lines dropped: the trace took no more at once\n"));
}

INSTANTIATE_TEST_SUITE_P(Ends, StalledTrace, ::testing::ValuesIn(kStalledTraceCases),
                         vxtest::CaseName<StalledTraceCase>);

} // namespace
} // namespace e2e
