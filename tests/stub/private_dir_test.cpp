// The private unpack directory: where it is made, its bits, and when it goes away.
#include "stub/stub_fixture.h"

#include "stub/private_dir.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>

namespace {

// parent, a backslash, "VXSFX" and eight upper-case hex digits.
bool IsPrivateDirName(const std::string &path, const std::string &parent) {
    // The length is compared first, so the loop sees exactly eight characters after the prefix.
    std::string prefix = parent + "\\VXSFX";
    if (path.size() != prefix.size() + 8 || path.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < path.size(); ++i) {
        // isxdigit also accepts a to f, so islower has to rule them out. The casts matter because
        // both functions are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(path[i])) || std::islower(static_cast<unsigned char>(path[i])))
            return false;
    }
    return true;
}

class PrivateDirTest : public StubSandbox {
protected:
    void SetUp() override {
        StubSandbox::SetUp();
        // Makes C:\DL the current directory, on which the relative cases below depend: "TMP" and
        // "C:TMP" both resolve to C:\DL\TMP.
        MapDrives("C=" + CRoot() + ";D=" + DRoot(), C("DL"));
    }
    void TearDown() override {
        RemovePrivateUnpackDir(); // the last one made; the others go with the scratch drives
        StubSandbox::TearDown();
    }
};

TEST_F(PrivateDirTest, IsANewOwnerOnlyDirectoryUnderTheFullTempPath) {
    struct Case {
        const char *tempDir;
        const char *parent; // OS/2 path the directory must be made in
        const char *hostParent;
    } cases[] = {
        {"C:\\TEMP", "C:\\TEMP", "TEMP"},
        {"C:\\TEMP\\", "C:\\TEMP", "TEMP"},
        {"c:/TEMP", "c:/TEMP", "TEMP"},
        {"\\TEMP", "C:\\TEMP", "TEMP"},
        {"TMP", "C:\\DL\\TMP", "DL/TMP"},
        {"", "C:\\DL", "DL"},
        // Drive-relative: below that drive's current directory, which is C:\DL here.
        {"C:TMP", "C:\\DL\\TMP", "DL/TMP"},
        {"c:", "c:\\DL", "DL"},
    };
    // Two cases resolve to this directory. It has to exist beforehand, because a missing parent is
    // an error and is not created.
    vxtest::MakeDirs(C("DL/TMP"));
    for (const Case &c : cases) {
        char dir[CCHMAXPATH];
        ASSERT_EQ(MakePrivateUnpackDir(c.tempDir, dir), 0u) << c.tempDir;
        std::string made = dir;
        EXPECT_TRUE(IsPrivateDirName(made, c.parent)) << c.tempDir << " gave " << made;

        // 13 is the length of the last path component: five characters of "VXSFX" and eight
        // digits.
        std::string host = C(c.hostParent) + "/" + made.substr(made.size() - 13);
        struct stat st;
        ASSERT_EQ(::stat(host.c_str(), &st), 0) << host;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(PrivateDirTest, TwoRunsGetTwoDirectories) {
    char first[CCHMAXPATH], second[CCHMAXPATH];
    ASSERT_EQ(MakePrivateUnpackDir("C:\\TEMP", first), 0u);
    ASSERT_EQ(MakePrivateUnpackDir("C:\\TEMP", second), 0u);
    EXPECT_STRNE(first, second);
    // Both are still there, so making a second directory does not remove the first.
    EXPECT_EQ(vxtest::ListDir(C("TEMP")).size(), 2u);
}

// ERROR_FILE_NOT_FOUND is what UnpackInstaller returns when no installer turns up, so a failure
// here stays distinguishable from that. The buffer starts uninitialized, so the empty string shows
// that it is written on failure too.
TEST_F(PrivateDirTest, MissingTempDirIsANonzeroCodeThatIsNotFileNotFound) {
    const char *tempDirs[] = {"C:\\NOWHERE", "C:\\NOWHERE\\DEEPER", "Q:\\TEMP"};
    for (const char *tempDir : tempDirs) {
        char dir[CCHMAXPATH];
        ULONG rc = MakePrivateUnpackDir(tempDir, dir);
        EXPECT_NE(rc, 0u) << tempDir;
        EXPECT_NE(rc, ULONG(ERROR_FILE_NOT_FOUND)) << tempDir;
        EXPECT_STREQ(dir, "");
    }
}

TEST_F(PrivateDirTest, GoesWithEverythingInItAndNothingALinkLeadsTo) {
    char dir[CCHMAXPATH];
    ASSERT_EQ(MakePrivateUnpackDir("C:\\TEMP", dir), 0u);
    // Skips the eight characters of "C:\TEMP\" to get the directory's own name.
    std::string host = C("TEMP/" + std::string(dir).substr(8));
    vxtest::MakeDirs(D("outside"));
    vxtest::WriteFile(D("outside/precious"), "kept");
    vxtest::WriteFile(host + "/vornix.exe", "unpacked");
    vxtest::WriteFile(host + "/extra.txt", "an entry the archive added");
    vxtest::MakeDirs(host + "/sub/deeper");
    vxtest::WriteFile(host + "/sub/deeper/file", "x");
    // One link leads to a directory and one, a level deeper, to a file. Removal has to delete the
    // links themselves; following either would destroy the file outside.
    ASSERT_EQ(::symlink(D("outside").c_str(), (host + "/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink(D("outside/precious").c_str(), (host + "/sub/to-file").c_str()), 0);
    ASSERT_EQ(DosSetCurrentDir(dir), 0u); // the worker leaves it current

    RemovePrivateUnpackDir();

    EXPECT_FALSE(vxtest::FileExists(host));
    EXPECT_EQ(vxtest::ReadFile(D("outside/precious")), "kept");
    EXPECT_EQ(vxtest::ListDir(D("outside")), std::vector<std::string>{"precious"});
    RemovePrivateUnpackDir(); // once gone, nothing more happens
}

TEST_F(PrivateDirTest, HoldsItsLockUntilItIsRemoved) {
    char dir[CCHMAXPATH];
    ASSERT_EQ(MakePrivateUnpackDir("C:\\TEMP", dir), 0u);
    std::string host = C("TEMP/" + std::string(dir).substr(8));
    // The lock file is the only entry from the start.
    EXPECT_EQ(vxtest::ListDir(host), std::vector<std::string>{"VXSFX.LCK"});

    char lockPath[CCHMAXPATH];
    snprintf(lockPath, sizeof lockPath, "%s\\VXSFX.LCK", dir);
    HFILE other = 0;
    ULONG action = 0;
    // This open has to succeed: the file may be shared, and what keeps others out is the lock on
    // its first byte, not the sharing mode.
    ASSERT_EQ(DosOpen(lockPath, &other, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              0u);
    FILELOCK range = {0, 1};
    // The timeout of 0 makes the conflict show at once. It must show even though both handles
    // belong to the same process.
    EXPECT_EQ(DosSetFileLocks(other, nullptr, &range, 0, 0), ULONG(ERROR_LOCK_VIOLATION));
    DosClose(other);

    RemovePrivateUnpackDir();
    EXPECT_FALSE(vxtest::FileExists(host));
}

} // namespace
