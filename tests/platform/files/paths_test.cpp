// OS/2 paths to host paths under a map of two drives, and back; the start-up drive.
#include "testsupport/drive_sandbox.h"
#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"

#include <io.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include <vector>

using vxtest::MakeDirs;

namespace {

class PathRules : public DriveSandbox {
protected:
    // The names on disk mix upper and lower case, so a test that asks in another case shows that
    // the result carries the name as it stands on disk.
    void SetUp() override {
        DriveSandbox::SetUp();
        // The tree is laid first because the start directory, Work, is part of it.
        Lay({{"C:Work/Sub/File.TXT", "x"}, {"C:readme.txt", "r"}, {"D:data/x.bin", "b"}});
        MapDrives("C=" + CRoot() + ";D=" + DRoot(), C("Work")); // start in C:\Work
    }
};

// One row of the table: a path, whether its last component must exist, the code wanted and the
// host path wanted.
struct PathCase {
    const char *os2Path;
    LastComponent last;
    APIRET rc;
    // A null host on a row with NO_ERROR means that only the code is checked, as for comp255. The
    // first letter picks the root, and nothing after the colon stands for the root itself.
    const char *host; // "C:rel" or "D:rel" below that drive's root; unused on failure
};

// One component of exactly n bytes: it holds no separator or dot, so a test can set the length of
// a component or of a whole path to the byte.
std::string Long(size_t n) { return std::string(n, 'n'); }

// Each row is resolved on its own and none changes the current directory, so relative rows always
// start at C:\Work and rows may be added in any order.
TEST_F(PathRules, ResolvesTheTableOfCases) {
    const LastComponent must = LastComponent::MustExist, maybe = LastComponent::MayBeNew;
    // The limit of one component lies between these two: 255 bytes pass and 256 are refused,
    // though both whole paths are under 260 bytes.
    const std::string comp256 = "C:\\" + Long(256);
    const std::string comp255 = "C:\\" + Long(255);
    // 12 bytes of "C:\Work\Sub\", then 200, a separator and 47 make 260. Both long components are
    // under 255, so only the length of the whole path can refuse it. The 200-byte directory does
    // not exist, so the code wanted also shows that the length is judged before the missing
    // directory.
    const std::string path260 = "C:\\Work\\Sub\\" + Long(200) + "\\" + Long(47); // 260 bytes
    const PathCase cases[] = {
        {"c:\\work\\sub\\file.txt", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"C:\\WORK\\SUB\\FILE.TXT", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"\\readme.txt", must, NO_ERROR, "C:readme.txt"},
        {"sub\\file.txt", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"C:sub\\file.txt", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"c:/Work\\sub/FILE.txt", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"sub//file.txt", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {".\\sub\\..\\sub\\.\\file.txt", must, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"..\\README.TXT", must, NO_ERROR, "C:readme.txt"},
        {"C:", must, NO_ERROR, "C:Work"},
        {"C:\\", must, NO_ERROR, "C:"},
        {"C:\\.", must, NO_ERROR, "C:"},
        {"C:\\..", must, ERROR_PATH_NOT_FOUND, nullptr},
        {"\\..\\readme.txt", must, ERROR_PATH_NOT_FOUND, nullptr},
        {"..\\..\\readme.txt", must, ERROR_PATH_NOT_FOUND, nullptr},
        {"d:\\DATA\\X.BIN", must, NO_ERROR, "D:data/x.bin"},
        {"D:data\\x.bin", must, NO_ERROR, "D:data/x.bin"},
        {"D:\\..", must, ERROR_PATH_NOT_FOUND, nullptr},
        {"sub\\NewFile.Txt", maybe, NO_ERROR, "C:Work/Sub/NewFile.Txt"},
        {"sub\\FILE.TXT", maybe, NO_ERROR, "C:Work/Sub/File.TXT"},
        {"sub\\NewFile.Txt", must, ERROR_FILE_NOT_FOUND, nullptr},
        {"E:\\readme.txt", must, ERROR_INVALID_DRIVE, nullptr},
        {"e:readme.txt", maybe, ERROR_INVALID_DRIVE, nullptr},
        {"C:\\missing\\file.txt", must, ERROR_PATH_NOT_FOUND, nullptr},
        {"C:\\missing\\file.txt", maybe, ERROR_PATH_NOT_FOUND, nullptr},
        {"C:\\readme.txt\\x", maybe, ERROR_PATH_NOT_FOUND, nullptr},
        {comp256.c_str(), maybe, ERROR_FILENAME_EXCED_RANGE, nullptr},
        {comp255.c_str(), maybe, NO_ERROR, nullptr},
        {path260.c_str(), maybe, ERROR_FILENAME_EXCED_RANGE, nullptr},
        {"", must, ERROR_PATH_NOT_FOUND, nullptr},
    };
    for (const PathCase &c : cases) {
        // A marker that no lookup returns: it must survive a failed call, which shows that the
        // output is written on success only.
        std::string host = "unchanged";
        EXPECT_EQ(Os2PathToHost(c.os2Path, c.last, host), c.rc) << c.os2Path;
        if (c.rc != NO_ERROR) {
            EXPECT_EQ(host, "unchanged") << c.os2Path;
        } else if (c.host != nullptr) {
            // "D:data/x.bin" becomes DRoot() + "/data/x.bin", while "C:" leaves rel empty and
            // means CRoot() with no slash after it.
            std::string root = c.host[0] == 'C' ? CRoot() : DRoot();
            std::string rel = c.host + 2;
            EXPECT_EQ(host, rel.empty() ? root : root + "/" + rel) << c.os2Path;
        }
    }
}

// Each call that takes a path gives the path's own fault, and creates nothing on the way.
TEST_F(PathRules, EveryCallReportsTheFaultOfItsPath) {
    const std::string comp256 = Long(256);
    // Each fault lies in the length, the drive or a directory before the last component, so
    // opening, creating, deleting and searching must all give the same code. A row whose last
    // component is merely missing would not fit here, since a creating call would succeed on it.
    const struct {
        std::string path;
        APIRET rc;
    } paths[] = {
        {"C:\\" + comp256, ERROR_FILENAME_EXCED_RANGE},
        {"C:\\" + comp256 + "\\x", ERROR_FILENAME_EXCED_RANGE},
        {"sub\\" + comp256, ERROR_FILENAME_EXCED_RANGE},
        {"C:\\..\\readme.txt", ERROR_PATH_NOT_FOUND},
        {"D:\\..\\x", ERROR_PATH_NOT_FOUND},
        {"..\\..\\readme.txt", ERROR_PATH_NOT_FOUND},
        {"\\..\\Work", ERROR_PATH_NOT_FOUND},
        {"E:\\x", ERROR_INVALID_DRIVE},
        {"C:\\missing\\x", ERROR_PATH_NOT_FOUND},
    };
    // Taken before the first call and compared after the last, so a file or directory left at the
    // top of either root by any row shows.
    const std::vector<std::string> cBefore = vxtest::ListDir(CRoot()), dBefore = vxtest::ListDir(DRoot());
    // What a create above a root would make (the roots' parent is shared with others: only
    // names that were not there before are checked).
    std::vector<std::string> above;
    // These names are the last components of the rows that climb out of a root, such as
    // C:\..\readme.txt, D:\..\x and \..\Work.
    for (const std::string &root : {CRoot(), DRoot()})
        for (const char *name : {"readme.txt", "x", "Work"})
            if (!vxtest::FileExists(root + "/../" + name)) above.push_back(root + "/../" + name);
    for (const auto &c : paths) {
        // The names of 256 bytes are cut to 40 characters in the failure message; the calls still
        // get the whole path.
        SCOPED_TRACE(c.path.size() > 40 ? c.path.substr(0, 40) + "..." : c.path);
        const char *path = c.path.c_str();
        HFILE h = 0;
        ULONG action = 0;
        EXPECT_EQ(DosOpen(path, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                          OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
                  c.rc) << "DosOpen of an existing file";
        // This form replaces or creates, so it is the one that would leave a file behind if the
        // fault of the path were missed.
        EXPECT_EQ(DosOpen(path, &h, &action, 0, FILE_NORMAL,
                          OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                          OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, nullptr),
                  c.rc) << "DosOpen to create";
        FILESTATUS3 fs;
        EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &fs, sizeof fs), c.rc) << "DosQueryPathInfo";
        EXPECT_EQ(DosDelete(path), c.rc) << "DosDelete";
        EXPECT_EQ(DosCreateDir(path, nullptr), c.rc) << "DosCreateDir";
        EXPECT_EQ(DosDeleteDir(path), c.rc) << "DosDeleteDir";
        EXPECT_EQ(DosSetCurrentDir(path), c.rc) << "DosSetCurrentDir";
        // Set again for each row, so that each search asks for a new handle and does not go on
        // with an earlier one.
        HDIR dir = HDIR_CREATE;
        FILEFINDBUF3 found;
        ULONG count = 1;
        // The added "\*" turns the whole path of the row into the directory to search, and the
        // fault in it must still decide the code.
        std::string pattern = c.path + "\\*";
        EXPECT_EQ(DosFindFirst(pattern.c_str(), &dir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD), c.rc)
            << "DosFindFirst";
        EXPECT_EQ(_sopen(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE), -1)
            << "_sopen to create";
        // A refused DosSetCurrentDir must leave the host's working directory alone; otherwise the
        // relative rows that follow would start elsewhere.
        EXPECT_EQ(HostCwd(), C("Work"));
    }
    EXPECT_EQ(vxtest::ListDir(CRoot()), cBefore);
    EXPECT_EQ(vxtest::ListDir(DRoot()), dBefore);
    for (const std::string &path : above) EXPECT_FALSE(vxtest::FileExists(path)) << "above a root: " << path;
}

// From C:\Work the first name makes 8 + 250 = 258 bytes, which passes. The second adds a separator
// and 5 more, 264 in all, and is refused although the name alone is only 256 bytes.
TEST_F(PathRules, RelativePathOfAFullPathBelowTheRelativeStartIsTooLong) {
    // The limit holds for the whole path the name makes with the current directory.
    std::string dir = C("Work/" + Long(250));
    // The directory has to exist on disk, since the first lookup asks with MustExist.
    MakeDirs(dir);
    std::string host;
    EXPECT_EQ(Os2PathToHost(Long(250).c_str(), LastComponent::MustExist, host), NO_ERROR);
    std::string name = Long(250) + "\\" + Long(5);
    EXPECT_EQ(Os2PathToHost(name.c_str(), LastComponent::MayBeNew, host), ERROR_FILENAME_EXCED_RANGE);
}

// A host path belongs to the drive whose root holds it, compared by whole components; where one
// root lies inside another, the deeper one wins.
TEST_F(PathRules, HostPathsBecomeOs2PathsThroughTheLongestRoot) {
    std::string os2;
    EXPECT_TRUE(HostPathToOs2(C("Work/Sub/File.TXT"), os2));
    EXPECT_EQ(os2, "C:\\Work\\Sub\\File.TXT");
    EXPECT_TRUE(HostPathToOs2(DRoot(), os2));
    EXPECT_EQ(os2, "D:\\");
    // A slash after the root changes nothing: both forms give "D:\", with the backslash that a
    // root keeps.
    EXPECT_TRUE(HostPathToOs2(DRoot() + "/", os2));
    EXPECT_EQ(os2, "D:\\");
    EXPECT_FALSE(HostPathToOs2("/nonexistent-outside-the-map/x", os2));
    // CRoot() + "x/y" begins with the same bytes as the root but names a sibling of it, so a plain
    // prefix comparison would wrongly accept it.
    EXPECT_FALSE(HostPathToOs2(CRoot() + "x/y", os2)) << "a name that only starts like the root";

    MapDrives("C=" + CRoot() + ";e=" + C("Work"), CRoot());
    EXPECT_TRUE(HostPathToOs2(C("Work/Sub"), os2));
    EXPECT_EQ(os2, "E:\\Sub");
    EXPECT_TRUE(HostPathToOs2(C("readme.txt"), os2));
    EXPECT_EQ(os2, "C:\\readme.txt");
}

TEST_F(PathRules, StartsOnTheDriveHoldingTheWorkingDirectory) {
    ULONG disk = 0, logical = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &logical), NO_ERROR);
    // Drives count from 1 for A, so C is 3. In the map of drives A is bit 0, so C and D are bits 2
    // and 3.
    EXPECT_EQ(disk, 3u);
    EXPECT_EQ(logical, (1u << 2) | (1u << 3));
    BYTE dir[CCHMAXPATH];
    ULONG size = sizeof dir;
    // Drive 0 stands for the current drive. The directory comes back without a drive letter or a
    // leading backslash, so a root is the empty string.
    ASSERT_EQ(DosQueryCurrentDir(0, dir, &size), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<char *>(dir), "Work");
    // The size is both input and output, so it is set again before each query.
    size = sizeof dir;
    ASSERT_EQ(DosQueryCurrentDir(4, dir, &size), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<char *>(dir), "") << "other drives start at their root";

    // The same drives with another working directory: the start-up drive follows the directory,
    // not the order of the map.
    MapDrives("C=" + CRoot() + ";D=" + DRoot(), D("data"));
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &logical), NO_ERROR);
    EXPECT_EQ(disk, 4u);
    size = sizeof dir;
    ASSERT_EQ(DosQueryCurrentDir(0, dir, &size), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<char *>(dir), "data");
}

TEST_F(PathRules, StartsAtTheFirstDriveRootWhenNoDriveHoldsTheWorkingDirectory) {
    vxtest::ScratchDir outside;
    // Q is listed before G, so the answer G shows that the letters decide and not the order in the
    // map.
    MapDrives("Q=" + DRoot() + ";G=" + CRoot(), outside.path());
    ULONG disk = 0, logical = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &logical), NO_ERROR);
    EXPECT_EQ(disk, 7u) << "G, the first drive in letter order";
    // G is the 7th letter and Q the 17th, so their bits are 6 and 16.
    EXPECT_EQ(logical, (1u << 6) | (1u << 16));
    std::string host;
    // The relative name is found at the root of G, which is CRoot() here, although the process was
    // started in a directory outside both drives.
    ASSERT_EQ(Os2PathToHost("readme.txt", LastComponent::MustExist, host), NO_ERROR);
    EXPECT_EQ(host, C("readme.txt"));
}

TEST_F(PathRules, UnsetMapIsTheHostRootAsC) {
    ::unsetenv("OS2_DRIVES");
    // The variable is removed before the reset, so the map used below is made without it.
    vxtest::ResetLayerForTests();
    std::string host;
    ASSERT_EQ(Os2PathToHost("C:\\", LastComponent::MustExist, host), NO_ERROR);
    EXPECT_EQ(host, "/");
    EXPECT_EQ(Os2PathToHost("D:\\", LastComponent::MustExist, host), ERROR_INVALID_DRIVE);
    std::string os2;
    ASSERT_TRUE(HostPathToOs2(C("Work"), os2));
    // The root of C is "/", so the whole host path follows the colon with its slashes turned: /a/b
    // would be C:\a\b.
    EXPECT_EQ(os2, "C:" + [&] {
        std::string s = C("Work");
        for (char &ch : s)
            if (ch == '/') ch = '\\';
        return s;
    }());
}

// Each drive keeps a directory of its own, and the host's working directory follows that of the
// current drive only.
TEST_F(PathRules, ChangingTheCurrentDriveDirectoryMovesTheHostWorkingDirectory) {
    ASSERT_EQ(DosSetCurrentDir("SUB"), NO_ERROR);
    EXPECT_EQ(HostCwd(), C("Work/Sub"));
    BYTE dir[CCHMAXPATH];
    ULONG size = sizeof dir;
    ASSERT_EQ(DosQueryCurrentDir(0, dir, &size), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<char *>(dir), "Work\\Sub") << "kept with the case on disk";

    // Another drive's directory changes without moving the host.
    ASSERT_EQ(DosSetCurrentDir("d:\\DATA"), NO_ERROR);
    EXPECT_EQ(HostCwd(), C("Work/Sub"));
    // Making D current takes the host to the directory set for D just before, not to its root.
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(HostCwd(), D("data"));
    ULONG disk = 0, logical = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &logical), NO_ERROR);
    EXPECT_EQ(disk, 4u);
    std::string host;
    ASSERT_EQ(Os2PathToHost("x.bin", LastComponent::MustExist, host), NO_ERROR);
    EXPECT_EQ(host, D("data/x.bin"));

    // A lone backslash is the root of the current drive, which is D by now.
    ASSERT_EQ(DosSetCurrentDir("\\"), NO_ERROR);
    size = sizeof dir;
    ASSERT_EQ(DosQueryCurrentDir(0, dir, &size), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<char *>(dir), "");
    EXPECT_EQ(HostCwd(), DRoot());
}

TEST_F(PathRules, CurrentDirectoryErrors) {
    // 5 is E, which the map lacks; 0 and 27 lie outside the letters 1 to 26. Zero means the
    // current drive in DosQueryCurrentDir but not here.
    EXPECT_EQ(DosSetDefaultDisk(5), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSetDefaultDisk(27), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSetCurrentDir("nowhere"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir("sub\\file.txt"), ERROR_PATH_NOT_FOUND) << "a file is no directory";
    EXPECT_EQ(DosSetCurrentDir("E:\\"), ERROR_INVALID_DRIVE);
    // None of the refused calls above may have moved the host.
    EXPECT_EQ(HostCwd(), C("Work"));

    BYTE dir[CCHMAXPATH];
    ULONG size = sizeof dir;
    EXPECT_EQ(DosQueryCurrentDir(5, dir, &size), ERROR_INVALID_DRIVE);
    // A buffer one byte short is refused, and the size then tells how much is needed; with exactly
    // 5 the same query succeeds.
    size = 4; // "Work" needs 5 with its zero
    EXPECT_EQ(DosQueryCurrentDir(0, dir, &size), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 5u);
    size = 5;
    EXPECT_EQ(DosQueryCurrentDir(0, dir, &size), NO_ERROR);
}

// The directory of D is set while C is current, so the host is not inside it when it is removed.
// The switch to D must still succeed and land at the root.
TEST_F(PathRules, DriveFallsBackToItsRootWhenItsDirectoryVanished) {
    ASSERT_EQ(DosSetCurrentDir("D:\\data"), NO_ERROR);
    // Removed by a shell and not through the layer, which therefore still holds D:\data as the
    // directory of the drive.
    ASSERT_EQ(std::system(("rm -rf '" + D("data") + "'").c_str()), 0);
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(HostCwd(), DRoot());
}

// ---- The case-insensitive lookup keeps a directory's names --------------------------------

std::string Resolved(const char *os2Path) {
    // With MayBeNew a name that is not found keeps the caller's spelling in the result, so the
    // tests can tell a match on disk from a miss. "<failed>" equals no host path and shows up in
    // the message.
    std::string host;
    return Os2PathToHost(os2Path, LastComponent::MayBeNew, host) == NO_ERROR ? host : "<failed>";
}

// Sets a directory's change time back, as if nothing had changed it since then.
void BackDate(const std::string &dir, time_t when) {
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// Many new names in one directory, as an unpack makes them, read that directory once (not once
// per name), and each name made is found by any case at once.
TEST_F(PathRules, NewNamesInOneDirectoryReadItOnce) {
    Lay({{"C:Many/"}});
    // Counting starts after the directory is laid, so only the opens and lookups below count.
    vxtest::CountCalls opendirs(vxtest::Call::opendir);
    bool allFound = true;
    for (int i = 0; i < 500; ++i) {
        std::string name = "C:\\MANY\\File" + std::to_string(i) + ".Dat";
        HFILE file = 0;
        ULONG action = 0;
        // FAIL_IF_EXISTS makes a new name that is wrongly matched to an earlier one show as an
        // error.
        ASSERT_EQ(DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                          OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
                  NO_ERROR)
            << name;
        DosClose(file);
        // A miss would give back this spelling, Many/FILE7.DAT for i = 7, and so differ from the
        // Many/File7.Dat on disk.
        std::string folded = "c:\\many\\FILE" + std::to_string(i) + ".DAT";
        allFound = allFound && Resolved(folded.c_str()) == C("Many/File" + std::to_string(i) + ".Dat");
    }
    EXPECT_TRUE(allFound);
    // 500 creates and 500 lookups may share two directory reads at most, so a read per name fails
    // by far.
    EXPECT_LE(opendirs.calls(), 2) << "the directory was read again and again";
}

// Globals, because the replacement in the system-call table is a plain function and can carry no
// state of its own.
std::string gFrozenDir;
struct stat gFrozen;
// Answers with the stored times for the one directory, matched by its exact spelling, and passes
// other paths on.
int FrozenStat(const char *path, struct stat *st) {
    if (gFrozenDir == path) {
        *st = gFrozen;
        return 0;
    }
    // Goes to the real calls and not through the table, where this function stands in for stat and
    // would call itself.
    return Os2RealSyscalls().stat(path, st);
}

// Another program's changes: a name it adds shows once the directory's time has moved on, and
// a name it removes is never handed out, even when the directory's times look unchanged (a
// change in the same tick of the clock).
TEST_F(PathRules, TheKeptNamesFollowAnotherProgramsChanges) {
    Lay({{"C:Kept/Old.txt", "o"}});
    const std::string dir = C("Kept");
    // A time far in the past, so the write further down moves it by years and not by a fraction of
    // a clock tick.
    BackDate(dir, 1000000000);
    // Nothing matches yet, so the caller's own spelling comes back. After NEW.TXT is written the
    // same question must give the name on disk.
    EXPECT_EQ(Resolved("C:\\kept\\new.txt"), C("Kept/new.txt"));
    EXPECT_EQ(Resolved("C:\\kept\\OLD.TXT"), C("Kept/Old.txt"));
    vxtest::WriteFile(C("Kept/NEW.TXT"), "n"); // the directory's times move to now
    EXPECT_EQ(Resolved("C:\\kept\\new.txt"), C("Kept/NEW.TXT"));

    EXPECT_EQ(Resolved("C:\\kept\\old.txt"), C("Kept/Old.txt"));
    gFrozenDir = dir;
    // The times are stored after the last lookup and before the rename. The replaced stat then
    // reports them unchanged, and only a check of the name itself can reveal that Old.txt is gone.
    ASSERT_EQ(::stat(dir.c_str(), &gFrozen), 0);
    std::string afterRename;
    {
        vxtest::ReplaceCall frozen(&Os2Syscalls::stat, FrozenStat);
        ASSERT_EQ(::rename(C("Kept/Old.txt").c_str(), C("Kept/oLD.txt").c_str()), 0);
        afterRename = Resolved("C:\\kept\\old.txt");
    }
    // Checked outside the block, once the real stat is back in the table.
    EXPECT_EQ(afterRename, C("Kept/oLD.txt"));
}

} // namespace
