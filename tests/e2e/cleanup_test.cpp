// Nothing is left behind: whatever the outcome of a run, and however the stub is ended by a
// signal, during a large unpack or while its installer runs, no private directory remains in
// the temporary directory, and the installer has ended with the stub. Whatever the installer
// leaves in its directory goes with it, and nothing outside; a run killed while it removes its
// directory leaves it to the next run. (A second stub that
// fails with 332 beside a waiting one: launch_test.)
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"
#include "testsupport/hostile_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace e2e {
namespace {

const char kTemp[] = "C:\\TEMP";

// The directory must be entirely empty, so a stray file fails the test as much as a private
// directory does.
void ExpectNothingLeft(const SfxSandbox &box) {
    EXPECT_TRUE(vxtest::ListDir(box.Host(kTemp)).empty()) << testing::PrintToString(vxtest::ListDir(box.Host(kTemp)));
}

// A self-installing file whose installer package, mostly one large file, has a byte changed in
// the middle of the archive (behind the stub program, so that only the archive is damaged).
void DamagedInstaller(const SfxSandbox &box) {
    InstallerSpec recipe;
    // The large help file makes up most of the package, so the middle of the archive falls into
    // packed data.
    recipe.helpSize = 400000;
    box.MakeSelfInstaller(kStub, std::vector<e2e::Package>{box.InstallerPackage(recipe)});
    std::string path = box.Host(kStub);
    std::string data = vxtest::ReadFile(path);
    size_t stubSize = vxtest::ReadFile(vxtest::BinPath("os2stub")).size();
    // Halfway through what follows the stub program: with a stub of 100000 bytes in a file of
    // 500000, this is offset 300000.
    size_t at = stubSize + (data.size() - stubSize) / 2;
    // An exclusive or with a value other than zero changes the byte whatever it was.
    data[at] = static_cast<char>(data[at] ^ 0x5A);
    vxtest::WriteFile(path, data, 0755);
}

// ---- Every outcome --------------------------------------------------------------------------

struct OutcomeCase {
    // The setup builds the file to run and may also alter the options, for example to take the
    // loader away. It is called before the stub starts.
    const char *name;
    std::function<void(const SfxSandbox &, RunOptions &)> setup;
    int exitCode;
    bool started; // an installer ran
};
void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }

// Success is silent and a failure shows one message box, so the test derives the expected box
// count from the exit code. The installer's start is listed separately.
const OutcomeCase kOutcomes[] = {
    {"SuccessfulLaunch", [](const SfxSandbox &b, RunOptions &) { b.MakeSelfInstaller(kStub); }, 0, true},
    {"ExtraEntriesInTheInstallerPackage",
     [](const SfxSandbox &b, RunOptions &) {
         e2e::Package installer = b.InstallerPackage({});
         // The directory of the package's first file, so that the extra entries lie beside the
         // installer's own.
         std::string dir = installer.files[0].substr(0, installer.files[0].rfind('/'));
         for (const char *extra : {"readme.txt", "license.txt", "setup.dat"}) {
             vxtest::WriteFile(dir + "/" + extra, std::string("an extra entry: ") + extra);
             installer.files.push_back(dir + "/" + extra);
         }
         b.MakeSelfInstaller(kStub, std::vector<e2e::Package>{installer});
     },
     0, true},
    {"NoLoader",
     [](const SfxSandbox &b, RunOptions &o) {
         b.MakeSelfInstaller(kStub);
         o.withLoader = false;
     },
     1, false},
    {"ALoaderThatCannotStart",
     [](const SfxSandbox &b, RunOptions &o) {
         b.MakeSelfInstaller(kStub);
         // Mode 0644 has no execute bit and the text is no program, so the loader exists but
         // cannot be started.
         vxtest::WriteFile(b.root() + "/not-a-program", "no program at all\n", 0644);
         o.env["OS2_LX_LOADER"] = b.root() + "/not-a-program";
     },
     1, false},
    {"ADamagedInstallerPackage", [](const SfxSandbox &b, RunOptions &) { DamagedInstaller(b); }, 1, false},
    {"ADamagedPackageWithAnOlderInstalledCopyToFallBackOn",
     [](const SfxSandbox &b, RunOptions &) {
         // 0.9.19 is older than the copy in the package, so the stub tries the embedded one first
         // and turns to this one only when that is found damaged.
         b.InstallAt("D:\\APPS\\VORNIX", "0.9.19");
         b.Register("D:\\APPS\\VORNIX");
         DamagedInstaller(b);
     },
     0, true},
    {"NoInstallerPackageAnywhere",
     [](const SfxSandbox &b, RunOptions &) {
         b.MakeSelfInstaller(kStub, std::vector<e2e::Package>{b.SamplePackage()});
     },
     1, false},
};

class CleanupOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CleanupOutcome, LeavesNoPrivateDirectory) {
    const OutcomeCase &c = GetParam();
    SfxSandbox box;
    RunOptions options;
    c.setup(box, options);

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), c.exitCode) << run.result.err;
    EXPECT_EQ(run.loaderCalls.size(), c.started ? 1u : 0u) << run.boxText();
    EXPECT_EQ(run.boxCount(), c.exitCode == 0 ? 0 : 1) << run.boxText();
    // Each of these ran from a private directory of its own, which is gone again.
    EXPECT_EQ(run.calls("WinCreateStdWindow").size(), 1u);
    ExpectNothingLeft(box);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CleanupOutcome, ::testing::ValuesIn(kOutcomes), vxtest::CaseName<OutcomeCase>);

// ---- Ended by a signal ------------------------------------------------------------------------

enum class Moment { AfterDelay, PrivateDirMade, HelpFileBegun, HelpFileHalfWritten, LoaderRuns };

// The moment says what the test waits for before it sends the signal.
struct SignalCase {
    const char *name;
    int signal;
    Moment moment;
    int delayMs = 0; // for AfterDelay: after the stub's start
};
void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

// Large enough for the test to catch the stub in the middle of writing the file.
const size_t kHelpSize = 6000000;

// Fixed delays land wherever the machine's speed happens to put them. The other moments are
// recognised by what the stub has done so far, so they hit the same stage on a slow machine and on
// a fast one.
const SignalCase kSignalCases[] = {
    {"SigtermAtOnce", SIGTERM, Moment::AfterDelay, 0},
    {"SigtermAfter10ms", SIGTERM, Moment::AfterDelay, 10},
    {"SigtermAfter30ms", SIGTERM, Moment::AfterDelay, 30},
    {"SigtermAfter60ms", SIGTERM, Moment::AfterDelay, 60},
    {"SigtermAfter100ms", SIGTERM, Moment::AfterDelay, 100},
    {"SigtermAfter200ms", SIGTERM, Moment::AfterDelay, 200},
    {"SigtermAfter400ms", SIGTERM, Moment::AfterDelay, 400},
    {"SigtermOnceThePrivateDirectoryIsMade", SIGTERM, Moment::PrivateDirMade},
    {"SigtermOnceTheLargeFileIsBegun", SIGTERM, Moment::HelpFileBegun},
    {"SigtermHalfwayThroughTheLargeFile", SIGTERM, Moment::HelpFileHalfWritten},
    {"SigtermWhileTheInstallerRuns", SIGTERM, Moment::LoaderRuns},
    {"SigintHalfwayThroughTheLargeFile", SIGINT, Moment::HelpFileHalfWritten},
    {"SigintWhileTheInstallerRuns", SIGINT, Moment::LoaderRuns},
    {"SighupHalfwayThroughTheLargeFile", SIGHUP, Moment::HelpFileHalfWritten},
    {"SighupWhileTheInstallerRuns", SIGHUP, Moment::LoaderRuns},
};

class CleanupBySignal : public ::testing::TestWithParam<SignalCase> {};

// The installer waits for a file that never comes, so the signal always finds the stub running.
TEST_P(CleanupBySignal, LeavesNoPrivateDirectoryAndNoInstallerRunning) {
    const SignalCase &c = GetParam();
    SfxSandbox box;
    InstallerSpec recipe;
    recipe.helpSize = kHelpSize;
    box.MakeSelfInstaller(kStub, recipe);
    RunOptions options;
    options.loaderWaitFor = box.root() + "/never";
    // RunStub returns only when the stub has ended, so the process number has to come through a
    // file.
    options.pidFile = box.root() + "/stub.pid";
    const std::string temp = box.Host(kTemp);
    // Gives -1 while there is no help file, so a size of 0 already means that it has been begun.
    // The private directory's name is not known beforehand, so each one found is tried.
    auto helpFileSize = [&]() -> long long {
        for (const std::string &dir : SfxSandbox::PrivateDirsIn(temp)) {
            struct stat st;
            if (::stat((temp + "/" + dir + "/vornix.hlp").c_str(), &st) == 0) return st.st_size;
        }
        return -1;
    };

    StubRun run;
    // The thread fills in run, which must not be read before the join.
    std::thread stub([&] { run = box.RunStub(kStub, options); });
    pid_t pid = 0;
    // Also stores the number in pid. Text without a number gives 0, which counts as not known yet.
    auto pidKnown = [&] { return (pid = std::atoi(vxtest::ReadFile(options.pidFile).c_str())) > 0; };
    bool started = vxtest::WaitUntil(pidKnown);
    // A plain delay has no condition of its own to wait for, so there a started stub is enough.
    bool reached = started;
    switch (c.moment) {
    case Moment::AfterDelay: std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs)); break;
    case Moment::PrivateDirMade:
        reached = vxtest::WaitUntil([&] { return !SfxSandbox::PrivateDirsIn(temp).empty(); });
        break;
    case Moment::HelpFileBegun: reached = vxtest::WaitUntil([&] { return helpFileSize() >= 0; }); break;
    case Moment::HelpFileHalfWritten:
        // Half of 6000000: the signal is sent once 3000000 bytes or more are in the file.
        reached = vxtest::WaitUntil([&] { return helpFileSize() >= static_cast<long long>(kHelpSize / 2); });
        break;
    case Moment::LoaderRuns: reached = vxtest::WaitUntil([&] { return box.LoaderCalls().size() == 1; }); break;
    }
    // Sent even when the moment was not reached, because the installer waits for ever and the join
    // would not return. Without a known pid nothing is sent: kill with 0 would signal the test's
    // own process group.
    if (started) ::kill(pid, c.signal);
    // Joined before the first ASSERT, which may leave the function: destroying a thread that is
    // still joinable ends the whole test program.
    stub.join();

    ASSERT_TRUE(started && reached) << run.result.err;
    // The shell's convention for an end by signal: 143 for SIGTERM, 130 for SIGINT, 129 for
    // SIGHUP.
    EXPECT_EQ(run.exitCode(), 128 + c.signal) << run.result.err;
    EXPECT_EQ(run.boxCount(), 0) << run.boxText();
    ExpectNothingLeft(box);
    // An early signal may leave this list empty; whatever installer did start must be gone.
    for (const e2e::LoaderCall &call : run.loaderCalls)
        EXPECT_FALSE(vxtest::IsRunning(call.pid)) << "the installer ended too";
    // Only this moment guarantees that an installer had started.
    if (c.moment == Moment::LoaderRuns) { EXPECT_EQ(run.loaderCalls.size(), 1u); }
}

INSTANTIATE_TEST_SUITE_P(Points, CleanupBySignal, ::testing::ValuesIn(kSignalCases), vxtest::CaseName<SignalCase>);

// ---- Whatever the installer leaves -------------------------------------------------------------

// Files where a removal that climbed out of the private directory would strike: beside it, on
// the drive's root, and the targets its links name.
void LaySurroundings(const SfxSandbox &box) {
    for (const char *name : {"C:\\TEMP\\x", "C:\\TEMP\\target.txt", "C:\\x", "C:\\target.txt"})
        vxtest::WriteFile(box.Host(name), std::string("outside: ") + name);
    vxtest::LayOutsideTargets(box.Host("D:\\outside"));
}

// Both drives, the private directories left out (there are none before a run).
std::string Drives(const SfxSandbox &box) {
    std::vector<std::string> skip;
    for (const std::string &dir : SfxSandbox::PrivateDirsIn(box.Host(kTemp)))
        skip.push_back(box.Host(kTemp) + "/" + dir);
    return vxtest::SnapshotTree(box.root() + "/c", skip) + vxtest::SnapshotTree(box.root() + "/d");
}

class InstallerLeaves : public ::testing::TestWithParam<vxtest::HostileKind> {};

TEST_P(InstallerLeaves, ItGoesWithThePrivateDirectoryAndNothingOutsideIsTouched) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    LaySurroundings(box);
    std::string outside = Drives(box);
    const std::string kit = box.root() + "/kit";
    vxtest::MakeDirs(kit + "/sub");
    GetParam().lay(kit, box.Host("D:\\outside"));
    GetParam().lay(kit + "/sub", box.Host("D:\\outside"));
    RunOptions options;
    options.loaderLeaves = kit;

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    EXPECT_TRUE(vxtest::ListDir(kit).empty()) << "the loader moved it all into its directory";
    EXPECT_TRUE(SfxSandbox::PrivateDirsIn(box.Host(kTemp)).empty());
    EXPECT_EQ(Drives(box), outside);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InstallerLeaves, ::testing::ValuesIn(vxtest::HostileKinds()),
                         vxtest::CaseName<vxtest::HostileKind>);

// ---- Killed while it removes its directory -----------------------------------------------------

const int kManyFiles = 20000;

class KilledDuringTheRemoval : public ::testing::TestWithParam<size_t> {};

// The installer leaves 20000 files; the stub is killed after so many of them are gone. The next
// run finds the directory by its lock file, which goes last, and finishes the removal.
TEST_P(KilledDuringTheRemoval, TheNextRunFinishesIt) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string kit = box.root() + "/kit";
    LayManyFiles(kit, kManyFiles);
    RunOptions options;
    options.loaderLeaves = kit;
    options.pidFile = box.root() + "/stub.pid";
    const std::string trace = box.root() + "/" + options.traceName;

    StubRun killed;
    std::thread stub([&] { killed = box.RunStub(kStub, options); });
    bool cut = KillAfterDeletions(options.pidFile, trace, GetParam());
    stub.join();
    if (cut) { EXPECT_EQ(killed.exitCode(), 128 + SIGKILL); }
    EXPECT_EQ(killed.loaderCalls.size(), 1u);
    if (GetParam() <= size_t(kManyFiles) / 2) { // later points may find the removal over already
        ASSERT_TRUE(cut) << "killed before its removal was over";
        EXPECT_EQ(SfxSandbox::PrivateDirsIn(box.Host(kTemp)).size(), 1u);
    }
    StubRun next = box.RunStub(kStub);

    EXPECT_EQ(next.exitCode(), 0) << next.result.err << next.boxText();
    EXPECT_TRUE(SfxSandbox::PrivateDirsIn(box.Host(kTemp)).empty())
        << testing::PrintToString(SfxSandbox::PrivateDirsIn(box.Host(kTemp)));
    EXPECT_TRUE(vxtest::ListDir(box.Host(kTemp)).empty()) << testing::PrintToString(vxtest::ListDir(box.Host(kTemp)));
}

INSTANTIATE_TEST_SUITE_P(AfterDeletions, KilledDuringTheRemoval,
                         ::testing::Values(size_t(1), size_t(2), size_t(6), size_t(100), size_t(2000), size_t(7000),
                                           size_t(12000), size_t(17000), size_t(19900), size_t(20001)));

} // namespace
} // namespace e2e
