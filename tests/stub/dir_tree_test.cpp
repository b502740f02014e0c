// Tree removal: everything goes, whatever its names, kinds, depth and path length; links are
// removed and never followed; nothing outside the tree is touched; the lock file goes last; a
// file created while the removal runs (a write that was under way when the process began to
// end) is caught.
#include "stub/stub_fixture.h"

#include "stub/dir_tree.h"
#include "testsupport/case_name.h"
#include "testsupport/fail_call.h"
#include "testsupport/hostile_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kTree[] = "C:\\TEMP\\Tree";
const char kLock[] = "VXSFX.LCK";

const int kRefused = 200;

// RemoveDirTree(kTree, kLock) in a child process of user nobody: 0 when it succeeded, kRefused
// when the child could not become nobody, else 1 (or the wait status).
int RemoveAsNobody(const struct passwd &nobody) {
    pid_t child = ::fork();
    if (child == 0) {
        bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody.pw_gid) == 0 && ::setuid(nobody.pw_uid) == 0;
        if (!dropped) ::_exit(kRefused);
        ::_exit(RemoveDirTree(kTree, kLock) == NO_ERROR ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : status;
}

class DirTreeTest : public StubSandbox {
protected:
    // The tree as a run leaves it, with its lock file, and files where a removal that climbed
    // out of it would strike: beside it, on the drive's root, and the targets its links name.
    void LayTreeAndSurroundings() {
        vxtest::MakeDirs(C("TEMP/Tree/sub"));
        vxtest::WriteFile(C("TEMP/Tree/VXSFX.LCK"), "", 0600);
        vxtest::WriteFile(C("TEMP/Tree/vornix.exe"), "unpacked");
        vxtest::WriteFile(C("TEMP/Tree/sub/deeper.txt"), "more");
        for (const char *name : {"TEMP/x", "TEMP/target.txt", "x", "target.txt", "D:", "C:x"})
            vxtest::WriteFile(C(name), std::string("outside: ") + name);
        vxtest::LayOutsideTargets(D("outside"));
    }
    std::string Outside() const {
        return vxtest::SnapshotTree(CRoot(), {C("TEMP/Tree")}) + vxtest::SnapshotTree(DRoot());
    }
};

TEST_F(DirTreeTest, RemovesEveryEntryAndNothingALinkLeadsTo) {
    vxtest::MakeDirs(C("TEMP/Tree/a/b/c"));
    vxtest::WriteFile(C("TEMP/Tree/top.txt"), "1");
    vxtest::WriteFile(C("TEMP/Tree/a/b/c/deep.txt"), "2");
    vxtest::WriteFile(C("TEMP/Tree/a/readonly.txt"), "3", 0444);
    vxtest::MakeDirs(D("Keep"));
    vxtest::WriteFile(D("Keep/precious"), "kept");
    ASSERT_EQ(::symlink(D("Keep").c_str(), C("TEMP/Tree/a/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink(D("Keep/precious").c_str(), C("TEMP/Tree/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(D("nothing").c_str(), C("TEMP/Tree/a/b/to-nothing").c_str()), 0);

    EXPECT_EQ(RemoveDirTree(kTree, nullptr), 0u);

    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree")));
    EXPECT_EQ(vxtest::ListDir(D("Keep")), std::vector<std::string>{"precious"});
    EXPECT_EQ(vxtest::ReadFile(D("Keep/precious")), "kept");
}

// ---- Every kind of entry ----------------------------------------------------------------------

class DirTreeKinds : public DirTreeTest, public ::testing::WithParamInterface<vxtest::HostileKind> {};

TEST_P(DirTreeKinds, GoesWithTheTreeAndNothingOutsideIsTouched) {
    LayTreeAndSurroundings();
    std::string outside = Outside();
    GetParam().lay(C("TEMP/Tree"), D("outside"));
    GetParam().lay(C("TEMP/Tree/sub"), D("outside")); // one level down too

    EXPECT_EQ(RemoveDirTree(kTree, kLock), 0u);

    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree"))) << testing::PrintToString(vxtest::ListTree(C("TEMP/Tree")));
    EXPECT_EQ(Outside(), outside);
}

// Without root's right to ignore permissions: read-only and closed directories are opened up,
// and whatever another user (here the same one) left outside stays.
TEST_P(DirTreeKinds, GoesWithTheTreeForAUserWithoutPrivileges) {
    struct passwd *nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody here";
    LayTreeAndSurroundings();
    // The whole sandbox becomes nobody's, so that a removal gone astray could strike it.
    std::string owner = std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid);
    vxtest::RunResult chown = vxtest::Run({"/bin/chown", "-R", "-h", owner, CRoot(), DRoot()});
    ASSERT_EQ(chown.exitCode, 0) << chown.err;
    // The drives' roots are scratch directories right inside the shared temporary directory,
    // which nobody can pass through already; it is never changed here.
    std::string outside = Outside();
    GetParam().lay(C("TEMP/Tree"), D("outside"));
    GetParam().lay(C("TEMP/Tree/sub"), D("outside"));
    chown = vxtest::Run({"/bin/chown", "-R", "-h", owner, C("TEMP/Tree")});
    ASSERT_EQ(chown.exitCode, 0) << chown.err;

    int result = RemoveAsNobody(*nobody);
    if (result == kRefused) GTEST_SKIP() << "becoming nobody is refused here";
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree"))) << testing::PrintToString(vxtest::ListTree(C("TEMP/Tree")));
    EXPECT_EQ(Outside(), outside);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DirTreeKinds, ::testing::ValuesIn(vxtest::HostileKinds()),
                         vxtest::CaseName<vxtest::HostileKind>);

// A temporary directory the user may enter but not list: the tree is still found and removed.
TEST_F(DirTreeTest, GoesAlsoFromADirectoryThatCannotBeListed) {
    struct passwd *nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody here";
    LayTreeAndSurroundings();
    std::string owner = std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid);
    ASSERT_EQ(vxtest::Run({"/bin/chown", "-R", "-h", owner, CRoot()}).exitCode, 0);
    ASSERT_EQ(::chmod(C("TEMP").c_str(), 0311), 0);

    int result = RemoveAsNobody(*nobody);
    ::chmod(C("TEMP").c_str(), 0755);
    if (result == kRefused) GTEST_SKIP() << "becoming nobody is refused here";
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree")));
}

// A link put in the tree's own place is removed as a link: what it leads to stays.
TEST_F(DirTreeTest, ALinkInTheTreesPlaceIsRemovedNotFollowed) {
    LayTreeAndSurroundings();
    ASSERT_EQ(::rename(C("TEMP/Tree").c_str(), D("moved").c_str()), 0);
    ASSERT_EQ(::symlink(D("moved").c_str(), C("TEMP/Tree").c_str()), 0);
    std::string moved = vxtest::SnapshotTree(D("moved"));

    RemoveDirTree(kTree, kLock);

    struct stat st;
    EXPECT_NE(::lstat(C("TEMP/Tree").c_str(), &st), 0);
    EXPECT_EQ(vxtest::SnapshotTree(D("moved")), moved);
}

// ---- The lock file goes last --------------------------------------------------------------------

std::vector<std::string> gRemovals;
int RecordUnlink(const char *path) {
    gRemovals.push_back(std::string("unlink ") + (std::strrchr(path, '/') + 1));
    return Os2RealSyscalls().unlink(path);
}
int RecordRmdir(const char *path) {
    gRemovals.push_back(std::string("rmdir ") + (std::strrchr(path, '/') + 1));
    return Os2RealSyscalls().rmdir(path);
}

TEST_F(DirTreeTest, TheLockFileGoesLastJustBeforeItsDirectory) {
    LayTreeAndSurroundings();
    vxtest::WriteFile(C("TEMP/Tree/zzz.txt"), "sorts after the lock file");
    vxtest::WriteFile(C("TEMP/Tree/AAA.txt"), "sorts before it");
    gRemovals.clear();
    {
        vxtest::ReplaceCall unlinks(&Os2Syscalls::unlink, RecordUnlink);
        vxtest::ReplaceCall rmdirs(&Os2Syscalls::rmdir, RecordRmdir);
        EXPECT_EQ(RemoveDirTree(kTree, kLock), 0u);
    }

    ASSERT_GE(gRemovals.size(), 2u);
    EXPECT_EQ(gRemovals[gRemovals.size() - 2], "unlink VXSFX.LCK");
    EXPECT_EQ(gRemovals.back(), "rmdir Tree");
    EXPECT_EQ(std::count(gRemovals.begin(), gRemovals.end(), "unlink VXSFX.LCK"), 1);
}

// Cut short after any number of removals, the tree keeps its lock file as long as anything
// else is left in it, so that a later run still finds it and finishes the work.

TEST_F(DirTreeTest, ARemovalCutShortAnywhereKeepsTheLockFile) {
    for (int cut = 0;; ++cut) {
        SCOPED_TRACE(cut);
        LayTreeAndSurroundings();
        vxtest::MakeDirs(C("TEMP/Tree/every"));
        for (const vxtest::HostileKind &kind : vxtest::HostileKinds()) kind.lay(C("TEMP/Tree/every"), D("outside"));
        ULONG rc = 0;
        {
            vxtest::FailCall cutShort({vxtest::Call::unlink, vxtest::Call::rmdir}, EIO);
            cutShort.fromCall(cut + 1);
            rc = RemoveDirTree(kTree, kLock);
        }
        if (rc == NO_ERROR) break;
        // Only the last step, the empty directory itself, may fail without it.
        ASSERT_TRUE(vxtest::FileExists(C("TEMP/Tree/VXSFX.LCK")) || vxtest::ListDir(C("TEMP/Tree")).empty())
            << testing::PrintToString(vxtest::ListDir(C("TEMP/Tree")));
        EXPECT_EQ(RemoveDirTree(kTree, kLock), 0u) << "finished afterwards";
        ASSERT_LT(cut, 2000);
    }
}

// ---- Meanwhile, and nothing at all ---------------------------------------------------------------

// The first rmdir finds a file that appeared after the search: the directory is emptied again.
std::string gLateFile;
int RmdirAfterALateCreate(const char *path) {
    if (!gLateFile.empty()) {
        vxtest::WriteFile(gLateFile, "written while the removal ran");
        gLateFile.clear();
    }
    return Os2RealSyscalls().rmdir(path);
}

TEST_F(DirTreeTest, AFileCreatedMeanwhileIsCaughtByAnotherRound) {
    vxtest::MakeDirs(C("TEMP/Tree"));
    vxtest::WriteFile(C("TEMP/Tree/vornix.exe"), "unpacked");
    gLateFile = C("TEMP/Tree/vornix.hlp");
    {
        vxtest::ReplaceCall lateCreate(&Os2Syscalls::rmdir, RmdirAfterALateCreate);
        EXPECT_EQ(RemoveDirTree(kTree, kLock), 0u);
    }
    EXPECT_TRUE(gLateFile.empty()) << "the late file was written";
    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree")));
}

TEST_F(DirTreeTest, AMissingDirectoryIsReportedAsSuch) {
    EXPECT_EQ(RemoveDirTree("C:\\TEMP\\Gone", kLock), ULONG(ERROR_PATH_NOT_FOUND));
}

} // namespace
