// The choice of installer, run end to end: every outcome of the lookup, the probe and the
// unpacking, with the message each one shows, the exit code, and what is left on disk.
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

const char kInstalledDir[] = "D:\\APPS\\VORNIX";
const char kInstallerFiles[] = "vornix.exe vornix.hlp vornix.ini vornix.tmf vxartl.dll";
// What the installer finds beside it: its files and the lock its stub holds for the run.
const char kBesideInstaller[] = "VXSFX.LCK vornix.exe vornix.hlp vornix.ini vornix.tmf vxartl.dll";

// A stub whose archive lacks the installer package, in a directory with nothing to fall back on.
void StubWithoutInstaller(const SfxSandbox &box) {
    box.MakeSelfInstaller(kStub, std::vector<e2e::Package>{box.SamplePackage()});
}

// A stub whose installer package carries a vornix.exe that is no executable (probe: 191).
void StubWithBrokenInstaller(const SfxSandbox &box) {
    InstallerSpec recipe;
    recipe.exeIsText = true;
    box.MakeSelfInstaller(kStub, recipe);
}

void Installed(const SfxSandbox &box, const std::string &version) {
    box.InstallAt(kInstalledDir, version);
    box.Register(kInstalledDir);
}

void ExpectNothingStarted(const StubRun &run) {
    EXPECT_TRUE(run.calls("DosStartSession").empty());
    EXPECT_TRUE(run.loaderCalls.empty());
}

// The last components of the paths the run deleted, sorted and blank-separated; each deletion
// succeeded and lay in a private directory of C:\TEMP.
std::string DeletedNames(const StubRun &run) {
    std::vector<std::string> names;
    for (const auto &d : run.calls("DosDelete")) {
        const std::string &path = d["path"];
        EXPECT_EQ(d.num("result"), 0) << path;
        EXPECT_TRUE(SfxSandbox::IsPrivateDirName(path.substr(8, 13))) << path;
        names.push_back(path.substr(path.rfind('\\') + 1));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string &n : names) text += (text.empty() ? "" : " ") + n;
    return text;
}

void ExpectNoPrivateDirLeft(const SfxSandbox &box) {
    EXPECT_TRUE(SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP")).empty())
        << "left in C:\\TEMP: " << testing::PrintToString(vxtest::ListDir(box.Host("C:\\TEMP")));
}

// ---- Outcomes that end in a message -------------------------------------------------------

// Whether the wait window shows; Either where the order of the steps is the stub's own choice.
enum class Window { Shown, NotShown, Either };

struct MessageCase {
    const char *name;
    std::function<void(const SfxSandbox &)> setup;
    std::function<std::string()> message;
    bool entryDeleted;
    Window window;
    const char *tmp = nullptr; // TMP, when not the sandbox's C:\TEMP
};
void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

const MessageCase kMessageCases[] = {
    {"TooOldAndNoInstallerAnywhereShowsTooOld",
     [](const SfxSandbox &b) { Installed(b, "0.9.13"); StubWithoutInstaller(b); },
     [] { return e2e::TooOldMessage(kInstalledDir, "0.9.13"); }, false, Window::Shown},
    {"TooOldAndUnpackingFailsShowsTheUnpackingCode",
     [](const SfxSandbox &b) { Installed(b, "0.9.13"); StubWithBrokenInstaller(b); },
     [] { return e2e::GenericMessage(191); }, false, Window::Shown},
    {"NotRegisteredAndNoInstallerAnywhereShowsInstallFirst",
     [](const SfxSandbox &b) { StubWithoutInstaller(b); }, [] { return e2e::InstallFirstMessage(); }, false,
     Window::Shown},
    {"NotRegisteredAndUnpackingFailsShowsTheUnpackingCode",
     [](const SfxSandbox &b) { StubWithBrokenInstaller(b); }, [] { return e2e::GenericMessage(191); }, false,
     Window::Shown},
    {"RegisteredDirectoryWithoutVornixExeIsInvalid",
     [](const SfxSandbox &b) {
         vxtest::MakeDirs(b.Host(kInstalledDir));
         b.Register(kInstalledDir);
         b.MakeSelfInstaller(kStub);
     },
     [] { return e2e::InvalidDirectoryMessage(kInstalledDir); }, true, Window::NotShown},
    {"RegisteredDirectoryThatIsMissingIsInvalid",
     [](const SfxSandbox &b) { b.Register("D:\\NOWHERE\\VORNIX\\"); b.MakeSelfInstaller(kStub); },
     [] { return e2e::InvalidDirectoryMessage("D:\\NOWHERE\\VORNIX\\"); }, true, Window::NotShown},
    {"RegisteredDirectoryOnAnUnmappedDriveIsInvalid",
     [](const SfxSandbox &b) { b.Register("Q:\\VORNIX"); b.MakeSelfInstaller(kStub); },
     [] { return e2e::InvalidDirectoryMessage("Q:\\VORNIX"); }, true, Window::NotShown},
    {"InstalledVornixExeThatIsNoExecutableIsInvalid",
     [](const SfxSandbox &b) {
         vxtest::MakeDirs(b.Host(kInstalledDir));
         vxtest::WriteFile(b.Host(kInstalledDir) + "/VORNIX.EXE", "not an executable\n");
         b.Register(kInstalledDir);
         b.MakeSelfInstaller(kStub);
     },
     [] { return e2e::InvalidDirectoryMessage(kInstalledDir); }, true, Window::NotShown},
    {"InstalledLxWithoutNameTableIsInvalid",
     [](const SfxSandbox &b) {
         vxtest::MakeDirs(b.Host(kInstalledDir));
         b.MakeLxWithDescription(b.Host(kInstalledDir) + "/VORNIX.EXE", "x", {"--no-names"});
         b.Register(kInstalledDir);
         b.MakeSelfInstaller(kStub);
     },
     [] { return e2e::InvalidDirectoryMessage(kInstalledDir); }, true, Window::NotShown},
    {"InstalledLxWithEmptyDescriptionIsInvalid",
     [](const SfxSandbox &b) {
         vxtest::MakeDirs(b.Host(kInstalledDir));
         b.MakeLxWithDescription(b.Host(kInstalledDir) + "/VORNIX.EXE", "");
         b.Register(kInstalledDir);
         b.MakeSelfInstaller(kStub);
     },
     [] { return e2e::InvalidDirectoryMessage(kInstalledDir); }, true, Window::NotShown},
    {"StubWithoutArchiveReportsTheOpenAndSearchesNothing",
     [](const SfxSandbox &b) {
         vxtest::WriteFile(b.Host(kStub), vxtest::ReadFile(vxtest::BinPath("os2stub")), 0755);
         b.MakeArchive(b.Host("C:\\DL\\a.vxa"), {b.InstallerPackage({})});
     },
     [] { return e2e::GenericMessage(15013); }, false, Window::Shown},
    {"MissingTemporaryDirectoryReportsWhyThePrivateOneCannotBeMade",
     [](const SfxSandbox &b) { b.MakeSelfInstaller(kStub); }, [] { return e2e::GenericMessage(3); }, false,
     Window::Either, "C:\\NOWHERE"},
};

class SelectionMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SelectionMessage, ShowsExactlyItsMessageAndChangesTheProfileOnlyWhenInvalid) {
    const MessageCase &c = GetParam();
    SfxSandbox box;
    c.setup(box);
    std::string profileBefore = box.ProfileText();
    RunOptions options;
    if (c.tmp != nullptr) options.env["TMP"] = c.tmp;

    StubRun run = box.RunStub(kStub, options);

    const std::string expected = c.message();
    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    ASSERT_EQ(run.boxCount(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), expected);
    EXPECT_EQ(run.boxTitle(), "Vornix: Error");
    const vxtest::TraceRecord box0 = run.calls("WinMessageBox")[0];
    EXPECT_EQ(box0.num("parent"), 1); // HWND_DESKTOP
    EXPECT_EQ(box0.num("owner"), 1);
    EXPECT_EQ(box0.num("id"), 1);
    EXPECT_EQ(box0.num("style"), 0x4040); // MB_OK | MB_ERROR | MB_MOVEABLE
    EXPECT_EQ(box0.num("result"), 1);
    EXPECT_EQ(run.result.err, "Vornix: Error: " + expected + "\n");
    ExpectNothingStarted(run);

    auto writes = run.calls("PrfWriteProfileString");
    if (c.entryDeleted) {
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0]["app"], "Vornix");
        EXPECT_EQ(writes[0]["key"], "Path");
        EXPECT_EQ(writes[0]["value"], "null");
        EXPECT_EQ(box.ProfileText(), SfxSandbox::ProfileWithoutEntry());
    } else {
        EXPECT_TRUE(writes.empty());
        EXPECT_EQ(box.ProfileText(), profileBefore);
    }
    if (c.window != Window::Either) {
        EXPECT_EQ(run.calls("WinCreateStdWindow").size(), c.window == Window::Shown ? 1u : 0u);
    }
    ExpectNoPrivateDirLeft(box);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SelectionMessage, ::testing::ValuesIn(kMessageCases),
                         vxtest::CaseName<MessageCase>);

// ---- Outcomes that run an installer -------------------------------------------------------

enum class Copy { Installed, Embedded };

struct RunCase {
    const char *name;
    std::function<void(const SfxSandbox &)> setup;
    Copy copy;
    bool unpacks;
};
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

const RunCase kRunCases[] = {
    {"Installed0920RunsAtOnce", [](const SfxSandbox &b) { Installed(b, "0.9.20"); b.MakeSelfInstaller(kStub); },
     Copy::Installed, false},
    {"Installed100RunsAtOnce", [](const SfxSandbox &b) { Installed(b, "1.0.0"); b.MakeSelfInstaller(kStub); },
     Copy::Installed, false},
    {"Installed0919GivesWayToTheEmbeddedCopy",
     [](const SfxSandbox &b) { Installed(b, "0.9.19"); b.MakeSelfInstaller(kStub); }, Copy::Embedded, true},
    {"InstalledWithoutSignatureCountsAsOlderThanTheStub",
     [](const SfxSandbox &b) {
         vxtest::MakeDirs(b.Host(kInstalledDir));
         b.MakeLxWithDescription(b.Host(kInstalledDir) + "/VORNIX.EXE", "Vornix installer without a signature");
         b.Register(kInstalledDir);
         b.MakeSelfInstaller(kStub);
     },
     Copy::Embedded, true},
    {"Installed0919RunsWhenTheStubHasNoInstaller",
     [](const SfxSandbox &b) { Installed(b, "0.9.19"); StubWithoutInstaller(b); }, Copy::Installed, true},
    {"Installed0919RunsWhenUnpackingFails",
     [](const SfxSandbox &b) { Installed(b, "0.9.19"); StubWithBrokenInstaller(b); }, Copy::Installed, true},
    {"TooOldGivesWayToTheEmbeddedCopy",
     [](const SfxSandbox &b) { Installed(b, "0.9.13"); b.MakeSelfInstaller(kStub); }, Copy::Embedded, true},
    {"NotRegisteredRunsTheEmbeddedCopy", [](const SfxSandbox &b) { b.MakeSelfInstaller(kStub); }, Copy::Embedded,
     true},
    {"ValueShorterThanThreeCountsAsNotRegistered",
     [](const SfxSandbox &b) { b.Register("D:"); b.MakeSelfInstaller(kStub); }, Copy::Embedded, true},
};

class SelectionRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(SelectionRun, RunsTheChosenCopyWithoutAMessageAndCleansUp) {
    const RunCase &c = GetParam();
    SfxSandbox box;
    c.setup(box);
    std::string profileBefore = box.ProfileText();

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err;
    EXPECT_EQ(run.boxCount(), 0) << run.boxText();
    EXPECT_EQ(run.result.err, "");
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    const e2e::LoaderCall &call = run.loaderCalls[0];
    if (c.copy == Copy::Installed) {
        EXPECT_EQ(call.program, box.Host(kInstalledDir) + "/VORNIX.EXE");
        EXPECT_EQ(call.ini, "");
    } else {
        std::string dir = call.program.substr(0, call.program.rfind('/'));
        EXPECT_EQ(dir.substr(0, dir.rfind('/')), box.Host("C:\\TEMP")) << call.program;
        EXPECT_EQ(call.files, kBesideInstaller);
        EXPECT_EQ(call.ini, "embedded");
    }
    EXPECT_EQ(run.calls("WinCreateStdWindow").size(), c.unpacks ? 1u : 0u);
    EXPECT_TRUE(run.calls("PrfWriteProfileString").empty());
    EXPECT_EQ(box.ProfileText(), profileBefore);
    // Unpacked files go after the run, and the private directory with them.
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty())
        << testing::PrintToString(vxtest::ListDir(box.Host("C:\\TEMP")));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SelectionRun, ::testing::ValuesIn(kRunCases),
                         vxtest::CaseName<RunCase>);

// ---- A launch that fails ------------------------------------------------------------------

struct LaunchFailureCase {
    const char *name;
    std::function<void(const SfxSandbox &)> setup;
    bool embedded; // files were unpacked, and are removed
};
void PrintTo(const LaunchFailureCase &c, std::ostream *os) { *os << c.name; }

const LaunchFailureCase kLaunchFailures[] = {
    {"InstalledCopy", [](const SfxSandbox &b) { Installed(b, "0.9.21"); b.MakeSelfInstaller(kStub); }, false},
    {"EmbeddedCopyPreferredOverOlderInstalled",
     [](const SfxSandbox &b) { Installed(b, "0.9.19"); b.MakeSelfInstaller(kStub); }, true},
    {"EmbeddedCopyReplacingTooOld", [](const SfxSandbox &b) { Installed(b, "0.9.13"); b.MakeSelfInstaller(kStub); },
     true},
    {"EmbeddedCopyNotRegistered", [](const SfxSandbox &b) { b.MakeSelfInstaller(kStub); }, true},
};

class SelectionLaunchFailure : public ::testing::TestWithParam<LaunchFailureCase> {};

// Without a loader an OS/2 program cannot start: ERROR_BAD_EXE_FORMAT (193).
TEST_P(SelectionLaunchFailure, ShowsTheGenericMessageAndRemovesTheUnpackedFiles) {
    const LaunchFailureCase &c = GetParam();
    SfxSandbox box;
    c.setup(box);
    std::string profileBefore = box.ProfileText();
    RunOptions options;
    options.withLoader = false;

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), e2e::GenericMessage(193));
    EXPECT_EQ(run.calls("DosStartSession").size(), 1u);
    EXPECT_EQ(box.ProfileText(), profileBefore);
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty())
        << testing::PrintToString(vxtest::ListDir(box.Host("C:\\TEMP")));
    EXPECT_EQ(DeletedNames(run), c.embedded ? kBesideInstaller : "");
}

INSTANTIATE_TEST_SUITE_P(Copies, SelectionLaunchFailure, ::testing::ValuesIn(kLaunchFailures),
                         vxtest::CaseName<LaunchFailureCase>);

// After the embedded copy ran, the five installer files are deleted in list order; then the
// rest of the private directory goes, its lock file.
TEST(Selection, AfterTheEmbeddedCopyRanItsFiveFilesAreDeletedInOrder) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    StubRun run = box.RunStub(kStub);
    ASSERT_EQ(run.exitCode(), 0) << run.result.err;
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    auto deletes = run.calls("DosDelete");
    ASSERT_EQ(deletes.size(), 6u);
    const char *names[] = {"vornix.exe", "vxartl.dll", "vornix.hlp", "vornix.tmf", "vornix.ini", "VXSFX.LCK"};
    for (size_t i = 0; i < 6; ++i) {
        const std::string &path = deletes[i]["path"];
        EXPECT_EQ(path.substr(path.rfind('\\') + 1), names[i]) << path;
        EXPECT_EQ(deletes[i].num("result"), 0) << path;
    }
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

// The installer finds beside it exactly the bytes that were archived, a large file included
// (several bzip2 blocks, decompressed on the worker's own stack).
TEST(Selection, TheEmbeddedCopyIsUnpackedByteForByte) {
    SfxSandbox box;
    InstallerSpec recipe;
    recipe.helpSize = 2500000;
    std::vector<e2e::Package> packages = {box.InstallerPackage(recipe)};
    box.MakeSelfInstaller(kStub, packages);

    StubRun run = box.RunStub(kStub);

    ASSERT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    const auto &sums = run.loaderCalls[0].sums;
    ASSERT_EQ(sums.size(), 6u); // and the empty lock file
    EXPECT_EQ(sums.at("VXSFX.LCK"), "4294967295 0");
    for (const std::string &source : packages[0].files) {
        std::string name = source.substr(source.rfind('/') + 1);
        ASSERT_EQ(sums.count(name), 1u) << name;
        EXPECT_EQ(sums.at(name), e2e::Checksum(source)) << name;
    }
    EXPECT_NE(sums.at("vornix.hlp").find(" 2500000"), std::string::npos) << sums.at("vornix.hlp");
}

// An archive whose default path leads out of the private directory writes nothing anywhere;
// with no installer unpacked, the user is asked to install one.
class SelectionHostileDefaultPath : public ::testing::TestWithParam<const char *> {};

TEST_P(SelectionHostileDefaultPath, WritesNothingOutsideThePrivateDirectory) {
    SfxSandbox box;
    std::vector<e2e::Package> packages = {box.InstallerPackage({})};
    box.MakeSelfInstaller(kStub, packages, {"--default-path", GetParam()});
    vxtest::MakeDirs(box.Host("C:\\TEMP\\EVIL"));
    std::string before = box.DriveContents();

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(run.boxText(), e2e::InstallFirstMessage());
    ExpectNothingStarted(run);
    EXPECT_EQ(box.DriveContents(), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, SelectionHostileDefaultPath,
                         ::testing::Values("..\\", "..\\..\\DL\\", "C:\\TEMP\\EVIL\\", "\\TEMP\\EVIL\\",
                                           "D:\\", "EVIL\\..\\..\\"));

// ---- What the worker leaves behind when the unpacked copy is rejected ---------------------

// A package without vornix.exe: the probe cannot find the file (2), the worker's deletion stops
// at that first name, and the other four files stay for the end of the run, which removes the
// whole private directory. The 2 reads as "no installer to be had".
TEST(Selection, APackageWithoutVornixExeAsksToInstallFirstAndLeavesNothing) {
    SfxSandbox box;
    InstallerSpec recipe;
    recipe.withExe = false;
    box.MakeSelfInstaller(kStub, recipe);

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(run.boxText(), e2e::InstallFirstMessage());
    ExpectNothingStarted(run);
    auto deletes = run.calls("DosDelete");
    ASSERT_GE(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["path"].substr(deletes[0]["path"].rfind('\\') + 1), "vornix.exe");
    EXPECT_EQ(deletes[0].num("result"), 2);
    // The other four stay until the end of the run, when the private directory goes whole.
    std::set<std::string> later;
    for (size_t i = 1; i < deletes.size(); ++i) {
        EXPECT_EQ(deletes[i].num("result"), 0) << deletes[i]["path"];
        later.insert(deletes[i]["path"].substr(deletes[i]["path"].rfind('\\') + 1));
    }
    EXPECT_EQ(later, (std::set<std::string>{"VXSFX.LCK", "vornix.hlp", "vornix.ini", "vornix.tmf", "vxartl.dll"}));
    ExpectNoPrivateDirLeft(box);
}

// An unpacked vornix.exe that the probe rejects: all five files go, then the private directory
// with its lock file.
TEST(Selection, ARejectedUnpackedCopyIsDeletedWithItsPrivateDirectory) {
    SfxSandbox box;
    StubWithBrokenInstaller(box);

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.boxText(), e2e::GenericMessage(191));
    auto deletes = run.calls("DosDelete");
    ASSERT_EQ(deletes.size(), 6u);
    for (const auto &d : deletes) EXPECT_EQ(d.num("result"), 0) << d["path"];
    EXPECT_EQ(deletes[5]["path"].substr(deletes[5]["path"].rfind('\\') + 1), "VXSFX.LCK");
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

// An invalid registered directory while another process holds the profile's lock: the stub
// waits for it a bounded time (10 seconds), then gives up the deletion with one line on
// standard error and ends with its message as before; the profile stays as it was. The time
// limit only keeps a stub that waits for ever from hanging the test.
TEST(Selection, AProfileLockHeldByAnotherProcessIsWaitedForABoundedTime) {
    SfxSandbox box;
    box.Register("D:\\NOWHERE\\VORNIX");
    box.MakeSelfInstaller(kStub);
    const std::string profile = box.root() + "/OS2.INI";
    const std::string before = box.ProfileText();
    int holder = ::open((profile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    RunOptions options;
    options.timeLimit = 60;
    StubRun run = box.RunStub(kStub, options);
    ::close(holder);

    EXPECT_FALSE(run.result.timedOut) << "the stub waited for the lock without end";
    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), e2e::InvalidDirectoryMessage("D:\\NOWHERE\\VORNIX"));
    EXPECT_EQ(run.result.err, "os2: the user profile " + profile + " stayed locked by another process (" + profile +
                                  ".lock) for 10 s; it is not written\nVornix: Error: " +
                                  e2e::InvalidDirectoryMessage("D:\\NOWHERE\\VORNIX") + "\n");
    auto writes = run.calls("PrfWriteProfileString");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].num("result"), 0) << "the failed deletion is reported as such";
    EXPECT_EQ(box.ProfileText(), before);
    ExpectNothingStarted(run);
}

} // namespace
} // namespace e2e
