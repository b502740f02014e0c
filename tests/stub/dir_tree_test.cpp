// Tree removal: everything goes, links are removed and never followed, and a file created while
// the removal runs (a write that was under way when the process began to end) is caught.
#include "stub/stub_fixture.h"

#include "stub/dir_tree.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DirTreeTest : public StubSandbox {};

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

    ULONG rc = RemoveDirTree("C:\\TEMP\\Tree");

    // A link to nothing is no entry a search hands out, so its directory stays with it.
    EXPECT_EQ(rc, ULONG(ERROR_ACCESS_DENIED));
    EXPECT_EQ(vxtest::ListDir(C("TEMP/Tree")), std::vector<std::string>{"a"});
    EXPECT_EQ(vxtest::ListDir(C("TEMP/Tree/a")), std::vector<std::string>{"b"});
    EXPECT_EQ(vxtest::ListDir(C("TEMP/Tree/a/b")), std::vector<std::string>{"to-nothing"});
    EXPECT_EQ(vxtest::ListDir(D("Keep")), std::vector<std::string>{"precious"});
    EXPECT_EQ(vxtest::ReadFile(D("Keep/precious")), "kept");

    ASSERT_EQ(::unlink(C("TEMP/Tree/a/b/to-nothing").c_str()), 0);
    EXPECT_EQ(RemoveDirTree("C:\\TEMP\\Tree"), 0u);
    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree")));
}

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
    Os2SyscallTable().rmdir = RmdirAfterALateCreate;

    EXPECT_EQ(RemoveDirTree("C:\\TEMP\\Tree"), 0u);
    EXPECT_TRUE(gLateFile.empty()) << "the late file was written";
    EXPECT_FALSE(vxtest::FileExists(C("TEMP/Tree")));
}

TEST_F(DirTreeTest, AMissingDirectoryIsReportedAsSuch) {
    EXPECT_EQ(RemoveDirTree("C:\\TEMP\\Gone"), ULONG(ERROR_PATH_NOT_FOUND));
}

} // namespace
