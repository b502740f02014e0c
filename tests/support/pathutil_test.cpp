// The path and file helpers on a sandbox of two drives, C: and D:, and JoinPath's rules.
#include "support/pathutil.h"

#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using vxtest::FileExists;
using vxtest::MakeDirs;
using vxtest::ScratchDir;
using vxtest::ScopedEnv;
using vxtest::WriteFile;

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string HostCwd() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

std::string CurrentPath() {
    char buffer[CCHMAXPATH];
    EXPECT_EQ(QueryCurrentPath(buffer), 0u);
    return buffer;
}

ULONG CurrentDisk() {
    ULONG disk = 0, mapped = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &mapped), 0u);
    return disk;
}

std::string CurrentDirOf(ULONG disk) {
    BYTE buffer[CCHMAXPATH];
    ULONG size = sizeof buffer;
    EXPECT_EQ(DosQueryCurrentDir(disk, buffer, &size), 0u);
    return reinterpret_cast<char *>(buffer);
}

// Drive C: and D: on two scratch directories, C:\ current; the host working directory is
// restored afterwards.
class PathHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = HostCwd();
        c_ = RealPath(cDir_.path());
        d_ = RealPath(dDir_.path());
        drives_ = std::make_unique<ScopedEnv>("OS2_DRIVES", ("C=" + c_ + ";D=" + d_).c_str());
        ASSERT_EQ(chdir(c_.c_str()), 0);
        vxtest::ResetLayerForTests();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        drives_.reset();
        vxtest::ResetLayerForTests();
    }

    ScratchDir cDir_, dDir_;
    std::string c_, d_;

private:
    std::string savedCwd_;
    std::unique_ptr<ScopedEnv> drives_;
};

} // namespace

TEST_F(PathHelpers, ChangeDirectoryWithDriveSwitchesDefaultDrive) {
    MakeDirs(d_ + "/work");
    EXPECT_EQ(ChangeDirectory("d:\\work"), 0u);
    EXPECT_EQ(CurrentDisk(), 4u);
    EXPECT_EQ(CurrentDirOf(4), "work");
    EXPECT_EQ(CurrentDirOf(3), ""); // C: stays at its root
    EXPECT_EQ(CurrentPath(), "D:\\work");
    EXPECT_EQ(HostCwd(), d_ + "/work");
}

TEST_F(PathHelpers, ChangeDirectoryWithoutDriveStaysOnCurrentDrive) {
    MakeDirs(c_ + "/work");
    MakeDirs(d_ + "/work");
    EXPECT_EQ(ChangeDirectory("\\work"), 0u);
    EXPECT_EQ(CurrentDisk(), 3u);
    EXPECT_EQ(CurrentPath(), "C:\\work");
    EXPECT_EQ(CurrentDirOf(4), "");

    ASSERT_EQ(ChangeDirectory("D:\\"), 0u);
    EXPECT_EQ(ChangeDirectory("\\work"), 0u);
    EXPECT_EQ(CurrentPath(), "D:\\work");
    EXPECT_EQ(CurrentDirOf(3), "work"); // C:'s directory is kept
}

// Only the directory change's code is reported; a drive that names nothing fails silently.
TEST_F(PathHelpers, ChangeDirectoryReportsTheDirectoryChange) {
    EXPECT_EQ(ChangeDirectory(nullptr), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ChangeDirectory("Q:\\"), static_cast<ULONG>(ERROR_INVALID_DRIVE));
    EXPECT_EQ(CurrentDisk(), 3u);
    EXPECT_EQ(ChangeDirectory("\\missing"), static_cast<ULONG>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CurrentPath(), "C:\\");
    EXPECT_EQ(ChangeDirectory("d:\\missing"), static_cast<ULONG>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CurrentDisk(), 4u); // the drive change is not undone
    EXPECT_EQ(CurrentPath(), "D:\\");
}

TEST_F(PathHelpers, QueryCurrentPathAtRootAndBelow) {
    EXPECT_EQ(CurrentPath(), "C:\\");
    MakeDirs(c_ + "/OS2/APPS");
    ASSERT_EQ(ChangeDirectory("C:\\OS2\\APPS"), 0u);
    EXPECT_EQ(CurrentPath(), "C:\\OS2\\APPS");
    ASSERT_EQ(ChangeDirectory("d:\\"), 0u);
    EXPECT_EQ(CurrentPath(), "D:\\");
}

// Five names in C:\TEMP; the bad one stops the run: the ones before it are gone, it and the
// ones after it are untouched.
TEST_F(PathHelpers, DeleteFilesStopsAtTheFirstFailure) {
    static const char *const names[] = {"vornix.exe", "vxartl.dll", "vornix.hlp", "vornix.tmf", "vornix.ini"};
    struct Case {
        const char *what;
        int bad;          // index of the name that cannot be deleted, -1 for none
        bool badIsDir;    // a directory of that name; else the name is missing
        ULONG expected;
    };
    const Case cases[] = {
        {"all present", -1, false, 0},
        {"third is a directory", 2, true, ERROR_ACCESS_DENIED},
        {"third is missing", 2, false, ERROR_FILE_NOT_FOUND},
        {"first is missing", 0, false, ERROR_FILE_NOT_FOUND},
        {"last is a directory", 4, true, ERROR_ACCESS_DENIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string temp = c_ + "/TEMP";
        MakeDirs(temp);
        for (int i = 0; i < 5; i++) {
            std::string path = temp + "/" + names[i];
            if (i != c.bad)
                WriteFile(path, "data");
            else if (c.badIsDir)
                MakeDirs(path);
        }

        EXPECT_EQ(DeleteFiles("C:\\TEMP", names, 5), c.expected);

        for (int i = 0; i < 5; i++) {
            bool deleted = c.bad < 0 || i < c.bad;
            bool present = i != c.bad || c.badIsDir;
            EXPECT_EQ(FileExists(temp + "/" + names[i]), !deleted && present) << names[i];
        }
        ASSERT_EQ(system(("rm -rf '" + temp + "'").c_str()), 0);
    }
}

TEST_F(PathHelpers, DeleteFilesMatchesNamesWithoutCaseAndAcceptsAnEmptyList) {
    MakeDirs(d_ + "/Temp");
    WriteFile(d_ + "/Temp/VORNIX.EXE", "data");
    static const char *const names[] = {"vornix.exe"};
    EXPECT_EQ(DeleteFiles("d:\\temp\\", names, 1), 0u);
    EXPECT_FALSE(FileExists(d_ + "/Temp/VORNIX.EXE"));
    EXPECT_EQ(DeleteFiles("d:\\temp", names, 0), 0u);
}

// A name too long to join stops the run like a failed deletion.
TEST_F(PathHelpers, DeleteFilesStopsAtANameOverThePathLimit) {
    WriteFile(c_ + "/vornix.exe", "data");
    WriteFile(c_ + "/vxartl.dll", "data");
    std::string tooLong(CCHMAXPATH, 'n');
    const char *const names[] = {"vornix.exe", tooLong.c_str(), "vxartl.dll"};
    EXPECT_EQ(DeleteFiles("C:\\", names, 3), static_cast<ULONG>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(FileExists(c_ + "/vornix.exe"));
    EXPECT_TRUE(FileExists(c_ + "/vxartl.dll"));
}

TEST(JoinPath, AddsOneBackslashUnlessPresent) {
    const struct {
        const char *directory;
        const char *name;
        const char *joined;
    } cases[] = {
        {"C:\\", "vornix.exe", "C:\\vornix.exe"},
        {"C:\\TEMP", "vornix.exe", "C:\\TEMP\\vornix.exe"},
        {"C:\\TEMP\\", "vornix.exe", "C:\\TEMP\\vornix.exe"},
        {"C:\\TEMP/", "vornix.exe", "C:\\TEMP/\\vornix.exe"}, // only the backslash separates
        {"d:/a b", "c\\d.e", "d:/a b\\c\\d.e"},               // nothing else is changed
        {"C:\\TEMP", "", "C:\\TEMP\\"},
        {"", "vornix.exe", "vornix.exe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
        char buffer[CCHMAXPATH];
        EXPECT_EQ(JoinPath(buffer, sizeof buffer, c.directory, c.name), 0u);
        EXPECT_STREQ(buffer, c.joined);
    }
}

// The buffer is never written past its size; a result that does not fit leaves it empty.
TEST(JoinPath, RefusesWhatDoesNotFit) {
    const char *directory = "C:\\TEMP";
    const char *name = "vornix.exe";
    const size_t needed = sizeof "C:\\TEMP\\vornix.exe"; // with the terminator
    char buffer[64];

    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(JoinPath(buffer, needed, directory, name), 0u);
    EXPECT_STREQ(buffer, "C:\\TEMP\\vornix.exe");
    EXPECT_EQ(buffer[needed], 'Z');

    for (size_t size : {needed - 1, needed - 2, size_t(1)}) {
        SCOPED_TRACE(size);
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(JoinPath(buffer, size, directory, name), static_cast<ULONG>(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_EQ(buffer[0], '\0');
        for (size_t i = 1; i < sizeof buffer; i++) ASSERT_EQ(buffer[i], 'Z') << i;
    }

    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(JoinPath(buffer, 0, directory, name), static_cast<ULONG>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(buffer[0], 'Z');

    // The path limit: 259 bytes and the terminator fit a CCHMAXPATH buffer, 260 do not.
    char path[CCHMAXPATH];
    std::string dir = "C:\\" + std::string(200, 'd');
    std::string fits(259 - dir.size() - 1, 'n');
    EXPECT_EQ(JoinPath(path, sizeof path, dir.c_str(), fits.c_str()), 0u);
    EXPECT_EQ(strlen(path), 259u);
    std::string tooLong = fits + "n";
    EXPECT_EQ(JoinPath(path, sizeof path, dir.c_str(), tooLong.c_str()), static_cast<ULONG>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_STREQ(path, "");
}
