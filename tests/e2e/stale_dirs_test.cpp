// Directories left by runs that could not clean up: the next run removes those of its user
// whose lock nobody holds, with everything in them, and touches nothing else of what lies in
// the temporary directory: not another user's, not one in use, not a link, not one without a
// lock file, not a lock file that is a link. Whatever a stale directory holds goes with it, and
// nothing outside; a sweep killed halfway is finished by the next run. (A run killed by SIGKILL,
// whose directory the next run removes: launch_test.)
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"
#include "testsupport/hostile_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

const char kTemp[] = "C:\\TEMP";

// Every entry below dir, links not followed: path, kind, bits, owner, and the bytes of a file or
// the target of a link. Equal snapshots: nothing was touched.
std::string Snapshot(const std::string &dir, const std::string &prefix = "") {
    std::string out;
    for (const std::string &name : vxtest::ListDir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        out += prefix + name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            out += "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
        } else if (S_ISDIR(st.st_mode)) {
            out += "dir\n" + Snapshot(path, prefix + name + "/");
        } else {
            out += "[" + vxtest::ReadFile(path) + "]\n";
        }
    }
    return out;
}

// A directory as a run leaves it: bits 0700, its lock file, files, a subdirectory.
void LeftByARun(const std::string &dir) {
    vxtest::MakeDirs(dir + "/sub");
    vxtest::WriteFile(dir + "/VXSFX.LCK", "", 0600);
    vxtest::WriteFile(dir + "/vornix.exe", "unpacked by a run that was killed", 0600);
    vxtest::WriteFile(dir + "/sub/deeper.txt", "more", 0600);
    ::chmod((dir + "/sub").c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
}

uid_t Nobody() {
    struct passwd *pw = ::getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : static_cast<uid_t>(65534);
}

bool ChownTree(const std::string &dir, uid_t uid) {
    vxtest::RunResult r = vxtest::Run({"/bin/chown", "-R", "-h", std::to_string(uid), dir});
    return r.exitCode == 0;
}

// A stale directory of the user's own goes with everything in it, and a link in it is removed,
// never followed.
TEST(StaleDirs, AStaleDirectoryOfTheUsersOwnGoesWithEverythingInIt) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string temp = box.Host(kTemp);
    LeftByARun(temp + "/VXSFX0000ABCD");
    vxtest::MakeDirs(box.Host("D:\\KEEP"));
    vxtest::WriteFile(box.Host("D:\\KEEP\\precious"), "kept");
    ASSERT_EQ(::symlink(box.Host("D:\\KEEP").c_str(), (temp + "/VXSFX0000ABCD/sub/to-keep").c_str()), 0);
    ASSERT_EQ(::symlink(box.Host("D:\\KEEP\\precious").c_str(), (temp + "/VXSFX0000ABCD/to-file").c_str()), 0);
    std::string kept = Snapshot(box.Host("D:\\KEEP"));

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    EXPECT_EQ(run.loaderCalls.size(), 1u);
    EXPECT_TRUE(vxtest::ListDir(temp).empty()) << testing::PrintToString(vxtest::ListDir(temp));
    EXPECT_EQ(Snapshot(box.Host("D:\\KEEP")), kept);
}

// ---- What a run never touches -----------------------------------------------------------------

struct UntouchedCase {
    const char *name;
    // Lays the entry out in the temporary directory (host path); returns false to skip.
    std::function<bool(const SfxSandbox &, const std::string &, std::string &skip)> arrange;
};
void PrintTo(const UntouchedCase &c, std::ostream *os) { *os << c.name; }

const UntouchedCase kUntouched[] = {
    {"ADirectoryOfAnotherUser",
     [](const SfxSandbox &, const std::string &temp, std::string &skip) {
         LeftByARun(temp + "/VXSFX00000001");
         if (ChownTree(temp + "/VXSFX00000001", Nobody())) return true;
         skip = "chown to another user is refused here";
         return false;
     }},
    {"ADirectoryWithoutALockFile",
     [](const SfxSandbox &, const std::string &temp, std::string &) {
         LeftByARun(temp + "/VXSFX00000002");
         return ::unlink((temp + "/VXSFX00000002/VXSFX.LCK").c_str()) == 0;
     }},
    {"ALinkToADirectoryWithAFreeLockFile",
     [](const SfxSandbox &b, const std::string &temp, std::string &) {
         LeftByARun(b.Host("D:\\ELSEWHERE"));
         return ::symlink(b.Host("D:\\ELSEWHERE").c_str(), (temp + "/VXSFX00000003").c_str()) == 0;
     }},
    {"ALockFileThatIsALinkToAFreeOne",
     [](const SfxSandbox &b, const std::string &temp, std::string &) {
         LeftByARun(b.Host("D:\\ELSEWHERE"));
         LeftByARun(temp + "/VXSFX00000004");
         ::unlink((temp + "/VXSFX00000004/VXSFX.LCK").c_str());
         return ::symlink(b.Host("D:\\ELSEWHERE\\VXSFX.LCK").c_str(), (temp + "/VXSFX00000004/VXSFX.LCK").c_str()) == 0;
     }},
    {"ADirectoryOthersMayEnter",
     [](const SfxSandbox &, const std::string &temp, std::string &) {
         LeftByARun(temp + "/VXSFX00000005");
         return ::chmod((temp + "/VXSFX00000005").c_str(), 0755) == 0;
     }},
    {"NamesThatAreNotTheStubs",
     [](const SfxSandbox &, const std::string &temp, std::string &) {
         LeftByARun(temp + "/vxsfx0000000a");
         LeftByARun(temp + "/VXSFX0000000");
         LeftByARun(temp + "/VXSFX0000000G");
         LeftByARun(temp + "/VXSFX00000006.OLD");
         vxtest::WriteFile(temp + "/VXSFX00000007", "a file named like a directory", 0600);
         return true;
     }},
};

class StaleDirsUntouched : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(StaleDirsUntouched, StaysByteForByteAndTheRunWorks) {
    const UntouchedCase &c = GetParam();
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string temp = box.Host(kTemp);
    std::string skip;
    if (!c.arrange(box, temp, skip)) {
        if (!skip.empty()) GTEST_SKIP() << skip;
        FAIL() << "could not lay out the case";
    }
    std::string before = Snapshot(temp) + Snapshot(box.Host("D:\\"));

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    EXPECT_EQ(run.loaderCalls.size(), 1u);
    EXPECT_EQ(Snapshot(temp) + Snapshot(box.Host("D:\\")), before);
}

INSTANTIATE_TEST_SUITE_P(Entries, StaleDirsUntouched, ::testing::ValuesIn(kUntouched),
                         vxtest::CaseName<UntouchedCase>);

// A directory whose lock a live process holds is in use: left alone, as long as it is held.
TEST(StaleDirs, ADirectoryWhoseLockALiveProcessHoldsIsLeftAlone) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string temp = box.Host(kTemp);
    LeftByARun(temp + "/VXSFX0000BEEF");
    int fd = ::open((temp + "/VXSFX0000BEEF/VXSFX.LCK").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock held = {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    held.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &held), 0);
    std::string before = Snapshot(temp);

    StubRun whileHeld = box.RunStub(kStub);
    std::string during = Snapshot(temp);
    ::close(fd); // the process that held it is gone, as it were
    StubRun afterwards = box.RunStub(kStub);

    EXPECT_EQ(whileHeld.exitCode(), 0) << whileHeld.result.err << whileHeld.boxText();
    EXPECT_EQ(during, before);
    EXPECT_EQ(afterwards.exitCode(), 0) << afterwards.result.err << afterwards.boxText();
    EXPECT_TRUE(vxtest::ListDir(temp).empty()) << testing::PrintToString(vxtest::ListDir(temp));
}

// ---- Whatever a stale directory holds ----------------------------------------------------------

class StaleDirHolds : public ::testing::TestWithParam<vxtest::HostileKind> {};

TEST_P(StaleDirHolds, ItGoesWithTheDirectoryAndNothingOutsideIsTouched) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string temp = box.Host(kTemp);
    for (const char *name : {"C:\\TEMP\\x", "C:\\TEMP\\target.txt", "C:\\x", "C:\\target.txt"})
        vxtest::WriteFile(box.Host(name), std::string("outside: ") + name);
    vxtest::LayOutsideTargets(box.Host("D:\\outside"));
    std::string outside = vxtest::SnapshotTree(box.root() + "/c") + vxtest::SnapshotTree(box.root() + "/d");
    const std::string stale = temp + "/VXSFX0000ABCD";
    LeftByARun(stale);
    GetParam().lay(stale, box.Host("D:\\outside"));
    GetParam().lay(stale + "/sub", box.Host("D:\\outside"));

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    EXPECT_EQ(run.loaderCalls.size(), 1u);
    EXPECT_TRUE(SfxSandbox::PrivateDirsIn(temp).empty()) << testing::PrintToString(vxtest::ListTree(temp));
    EXPECT_EQ(vxtest::SnapshotTree(box.root() + "/c") + vxtest::SnapshotTree(box.root() + "/d"), outside);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StaleDirHolds, ::testing::ValuesIn(vxtest::HostileKinds()),
                         vxtest::CaseName<vxtest::HostileKind>);

// ---- A sweep killed halfway --------------------------------------------------------------------

class SweepKilled : public ::testing::TestWithParam<size_t> {};

// A stale directory of 20000 files; the stub that sweeps it is killed after so many deletions.
// Its lock file goes last, so the next run still finds the directory and finishes it.
TEST_P(SweepKilled, TheNextRunFinishesIt) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string temp = box.Host(kTemp);
    const std::string stale = temp + "/VXSFX0000ABCD";
    LeftByARun(stale);
    LayManyFiles(stale, 20000);
    RunOptions options;
    options.pidFile = box.root() + "/stub.pid";
    options.loaderWaitFor = box.root() + "/never"; // a sweep that is not killed still ends the run
    const std::string trace = box.root() + "/" + options.traceName;

    StubRun killed;
    std::thread stub([&] { killed = box.RunStub(kStub, options); });
    bool cut = KillAfterDeletions(options.pidFile, trace, GetParam());
    vxtest::WriteFile(options.loaderWaitFor, "");
    stub.join();
    ASSERT_TRUE(cut) << "killed before it ended";
    if (GetParam() <= 10000) { EXPECT_TRUE(vxtest::FileExists(stale + "/VXSFX.LCK")) << "killed halfway"; }
    StubRun next = box.RunStub(kStub);

    EXPECT_EQ(next.exitCode(), 0) << next.result.err << next.boxText();
    EXPECT_FALSE(vxtest::FileExists(stale));
    EXPECT_TRUE(SfxSandbox::PrivateDirsIn(temp).empty()) << "the killed run's own directory went too";
}

INSTANTIATE_TEST_SUITE_P(AfterDeletions, SweepKilled,
                         ::testing::Values(size_t(1), size_t(3), size_t(100), size_t(2000), size_t(7000),
                                           size_t(10000), size_t(15000), size_t(19900)));

} // namespace
} // namespace e2e
