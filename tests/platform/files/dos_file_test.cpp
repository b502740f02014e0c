// DosOpen and the calls on its handles; DosDelete, DosQueryPathInfo, DosCreateDir, DosDeleteDir.
#include "testsupport/drive_sandbox.h"

#include "testsupport/not_a_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>

using vxtest::FileExists;
using vxtest::MakeDirs;
using vxtest::ReadFile;
using vxtest::WriteFile;

namespace {

// Drives the OS/2 file calls with OS/2 paths on sandbox drives and checks the outcome twice: by
// the returned code, and by looking at the host files with lstat, ReadFile and the like. The
// fixture lays one small file before each test, and its Open helper feeds the flag and mode
// constants below to DosOpen. OS/2 paths are often spelt in another case on purpose, while host
// paths from C() and D() must match the entry exactly. Some tests prepare modes, owners or links
// on the host first, and the ownership checks take another course when run as root.
constexpr ULONG kOpenExisting = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
// Which half applied is told by the action value: FILE_CREATED for a new name, FILE_TRUNCATED for
// one that was there.
constexpr ULONG kCreateOrReplace = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
// A name that exists gives ERROR_OPEN_FAILED here, even for a FIFO or device that the other flags
// answer with ERROR_ACCESS_DENIED.
constexpr ULONG kCreateOnly = OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
constexpr ULONG kProbeMode = 0x21C0; // read-only, deny none, no inherit, sequential, fail on error

class DosFiles : public DriveSandbox {
protected:
    // GoogleTest calls only the overriding SetUp, so the base one has to be called by hand, and
    // before Lay uses the sandbox.
    void SetUp() override {
        DriveSandbox::SetUp();
        // Each digit equals its own offset, so the bytes read show where the file pointer stood.
        // Tests below also rely on the length of 10.
        Lay({{"C:Dir/Data.Bin", "0123456789"}});
    }

    // Fixes the attribute to FILE_NORMAL and passes no extended attributes, so tests vary only
    // flags, mode and size. The handle and action come back through the references; on success the
    // caller owns the handle and must close it.
    APIRET Open(const char *path, ULONG flags, ULONG mode, HFILE &h, ULONG &action, ULONG size = 0) {
        return DosOpen(path, &h, &action, size, FILE_NORMAL, flags, mode, nullptr);
    }
};

// Uses lstat, so a link reports its own bits and not its target's. The mask keeps the permission,
// setuid, setgid and sticky bits. A failed lstat also gives 0, so callers compare with non-zero
// modes to tell the two apart.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Relies on an HFILE being the host descriptor number. For a descriptor that is not open fcntl
// gives -1, which has every bit set, so the answer is then false.
bool InheritedByChildren(HFILE h) { return (::fcntl(static_cast<int>(h), F_GETFD) & FD_CLOEXEC) == 0; }

TEST_F(DosFiles, OpensAnExistingFileUnderAnotherCaseReadOnly) {
    HFILE h = 0;
    ULONG action = 0;
    // Neither part of the path is spelt as on disk, where it is Dir/Data.Bin.
    ASSERT_EQ(Open("c:\\DIR\\data.bin", kOpenExisting, kProbeMode, h, action), NO_ERROR);
    EXPECT_EQ(action, static_cast<ULONG>(FILE_EXISTED));
    EXPECT_FALSE(InheritedByChildren(h)) << "OPEN_FLAGS_NOINHERIT";
    // Zero-filled and larger than the first read, so the three bytes are followed by a terminator
    // when compared as a string.
    char buf[16] = {};
    ULONG got = 0;
    ASSERT_EQ(DosSetFilePtr(h, 4, FILE_BEGIN, &got), NO_ERROR);
    EXPECT_EQ(got, 4u);
    ASSERT_EQ(DosRead(h, buf, 3, &got), NO_ERROR);
    EXPECT_EQ(got, 3u);
    EXPECT_STREQ(buf, "456");
    ULONG pos = 0;
    // Seeks are counted from three origins: 10 - 2 gives 8 from the end, then 8 - 1 gives 7 from
    // the current position, which leaves bytes 7, 8 and 9 for the next read.
    ASSERT_EQ(DosSetFilePtr(h, -2, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 8u);
    ASSERT_EQ(DosSetFilePtr(h, -1, FILE_CURRENT, &pos), NO_ERROR);
    EXPECT_EQ(pos, 7u);
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
    EXPECT_EQ(got, 3u) << "short only at the end";
    // Reading at the end is a success with a count of 0, not an error.
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
    EXPECT_EQ(got, 0u);
    // Starts at a value no one-byte write could give, so the 0 checked below must have been stored
    // by the failing call.
    ULONG written = 9;
    EXPECT_NE(DosWrite(h, "x", 1, &written), NO_ERROR) << "read-only handle";
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

// The umask is cleared around the open so that it cannot take bits away: 0600 must then be what
// the call itself asks for, not what a mask left over.
TEST_F(DosFiles, CreatesNewFilesKeepingTheirCaseWithBits0600) {
    ::umask(0);
    HFILE h = 0;
    ULONG action = 0;
    // The existing directory is found although spelt "dir", while the new last part is stored
    // exactly as given.
    ASSERT_EQ(Open("C:\\dir\\New File.TXT", kCreateOrReplace, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, h,
                   action),
              NO_ERROR);
    ::umask(022);
    EXPECT_EQ(action, static_cast<ULONG>(FILE_CREATED));
    EXPECT_TRUE(InheritedByChildren(h)) << "inherited unless OPEN_FLAGS_NOINHERIT";
    ULONG written = 0;
    ASSERT_EQ(DosWrite(h, "hello", 5, &written), NO_ERROR);
    EXPECT_EQ(written, 5u);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(ReadFile(C("Dir/New File.TXT")), "hello");
    EXPECT_EQ(ModeOf(C("Dir/New File.TXT")), 0600u);
}

// A program started from here gets the handles opened without OPEN_FLAGS_NOINHERIT only.
TEST_F(DosFiles, ChildProgramGetsOnlyTheInheritableHandles) {
    HFILE private_ = 0, shared = 0;
    ULONG action = 0;
    ASSERT_EQ(Open("C:\\Dir\\Data.Bin", kOpenExisting, kProbeMode, private_, action), NO_ERROR);
    ASSERT_EQ(Open("C:\\Dir\\Data.Bin", kOpenExisting, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, shared, action),
              NO_ERROR);
    // An inherited descriptor keeps its number in the child, so the probe can be told which ones
    // to look at by number alone.
    std::string p = std::to_string(private_), s = std::to_string(shared);
    // Both handles must still be open here; closing either earlier would make it look closed in
    // the child whatever its inherit flag.
    vxtest::RunResult r = vxtest::Run({FILES_PROBE, "handles", p, s});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, p + ":closed " + s + ":open\n");
    EXPECT_EQ(DosClose(private_), NO_ERROR);
    EXPECT_EQ(DosClose(shared), NO_ERROR);
}

// The refused opens come first, while Data.Bin still has its content; the replacing open then
// empties it.
TEST_F(DosFiles, ActionsFollowTheOpenFlags) {
    HFILE h = 0;
    ULONG action = 0;
    // A missing last part gives ERROR_FILE_NOT_FOUND; a missing directory on the way, as with
    // Nowhere below, gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(Open("C:\\Dir\\missing", kOpenExisting, kProbeMode, h, action), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileExists(C("Dir/missing")));
    // Names differing only in case count as the same name, so create-only fails instead of making
    // a second file beside Data.Bin.
    EXPECT_EQ(Open("C:\\Dir\\DATA.BIN", kCreateOnly, OPEN_ACCESS_READWRITE, h, action), ERROR_OPEN_FAILED);
    EXPECT_EQ(Open("C:\\Nowhere\\x", kCreateOrReplace, OPEN_ACCESS_READWRITE, h, action), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open("C:\\Dir", kOpenExisting, kProbeMode, h, action), ERROR_ACCESS_DENIED);
    // File and flags are ones that open well with kProbeMode, so it is the mode 7 that is refused.
    EXPECT_EQ(Open("C:\\Dir\\Data.Bin", kOpenExisting, 7, h, action), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(Open("C:\\Dir\\data.bin", kCreateOrReplace, OPEN_ACCESS_WRITEONLY, h, action), NO_ERROR);
    EXPECT_EQ(action, static_cast<ULONG>(FILE_TRUNCATED));
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(ReadFile(C("Dir/Data.Bin")), "") << "the file under its own case was emptied";
    EXPECT_FALSE(FileExists(C("Dir/data.bin")));

    // The initial size takes effect on creation: nothing is written, yet the file reads back as
    // 100 zero bytes.
    ASSERT_EQ(Open("C:\\Dir\\Sized", kCreateOnly, OPEN_ACCESS_READWRITE, h, action, 100), NO_ERROR);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(ReadFile(C("Dir/Sized")), std::string(100, '\0'));
}

// A FIFO, a device or a socket where a file is asked for: refused at once with
// ERROR_ACCESS_DENIED, as a directory is, however it is to be opened; never emptied or replaced.
TEST_F(DosFiles, NamesThatAreNoFilesAreRefusedWithoutWaiting) {
    // Each kind is made once and then tried with all four flag and mode pairs, so an earlier open
    // that removed or replaced it would spoil the later cases.
    for (vxtest::NotAFile kind : {vxtest::NotAFile::Fifo, vxtest::NotAFile::Device, vxtest::NotAFile::Socket}) {
        const std::string name = vxtest::NotAFileName(kind);
        vxtest::MakeNotAFile(C("Dir/" + name), kind);
        const std::string path = "C:\\DIR\\" + name;
        struct Case {
            ULONG flags, mode;
            APIRET rc;
        } cases[] = {
            {kOpenExisting, kProbeMode, ERROR_ACCESS_DENIED},
            {kOpenExisting, OPEN_ACCESS_READWRITE, ERROR_ACCESS_DENIED},
            {kCreateOrReplace, OPEN_ACCESS_WRITEONLY, ERROR_ACCESS_DENIED},
            {kCreateOnly, OPEN_ACCESS_READWRITE, ERROR_OPEN_FAILED}, // the name exists
        };
        // A plain blocking open of a FIFO waits for the other end, and none exists here, so a
        // regression may show as a hang and not as a failed comparison.
        for (const Case &c : cases) {
            HFILE h = 0;
            ULONG action = 0;
            EXPECT_EQ(Open(path.c_str(), c.flags, c.mode, h, action), c.rc) << name << " flags " << c.flags;
        }
        struct stat before, after;
        ASSERT_EQ(::lstat(C("Dir/" + name).c_str(), &before), 0);
        FILESTATUS3 status;
        EXPECT_EQ(DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR)
            << name << ": it exists, which is all the query tells";
        ASSERT_EQ(::lstat(C("Dir/" + name).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << name << " was replaced";
    }
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(Open("C:\\Dir", kOpenExisting, kProbeMode, h, action), ERROR_ACCESS_DENIED) << "a directory, as before";
}

TEST_F(DosFiles, NeverCreatesOrEmptiesThroughASymbolicLink) {
    // Both link targets lie on D:, outside the directory being opened, so any effect on them can
    // only have come through the links.
    WriteFile(D("target"), "keep");
    ASSERT_EQ(::symlink(D("target").c_str(), C("Dir/link").c_str()), 0);
    ASSERT_EQ(::symlink(D("absent").c_str(), C("Dir/dangling").c_str()), 0);
    HFILE h = 0;
    ULONG action = 0;
    // Only failure is required, not a particular code; what counts is that the target keeps its
    // content.
    EXPECT_NE(Open("C:\\Dir\\link", kCreateOrReplace, OPEN_ACCESS_READWRITE, h, action), NO_ERROR);
    EXPECT_EQ(ReadFile(D("target")), "keep");
    // A host open with O_CREAT alone follows a dangling link and creates its target, which is what
    // the check for D's "absent" would catch.
    EXPECT_NE(Open("C:\\Dir\\dangling", kCreateOrReplace, OPEN_ACCESS_READWRITE, h, action), NO_ERROR);
    EXPECT_FALSE(FileExists(D("absent")));
    // Reading through a link is ordinary.
    ASSERT_EQ(Open("C:\\Dir\\LINK", kOpenExisting, kProbeMode, h, action), NO_ERROR);
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

TEST_F(DosFiles, HandleErrors) {
    ULONG n = 0;
    char buf[4];
    // Assumes that no descriptor with this number is open in the test process.
    EXPECT_EQ(DosRead(12345, buf, sizeof buf, &n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(12345, buf, sizeof buf, &n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosClose(12345), ERROR_INVALID_HANDLE);
    // As a signed int this value is -1, so it covers a handle that turns negative when converted
    // to a descriptor.
    EXPECT_EQ(DosClose(0xFFFFFFFFu), ERROR_INVALID_HANDLE);
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(Open("C:\\Dir\\Data.Bin", kOpenExisting, kProbeMode, h, action), NO_ERROR);
    ULONG pos = 77;
    EXPECT_EQ(DosSetFilePtr(h, -1, FILE_BEGIN, &pos), ERROR_NEGATIVE_SEEK);
    // 3 is none of the origins FILE_BEGIN, FILE_CURRENT and FILE_END.
    EXPECT_EQ(DosSetFilePtr(h, 0, 3, &pos), ERROR_INVALID_FUNCTION);
    // Moving by 0 from the current position is how the position is read back; after two refused
    // seeks it must still be 0, as after the open.
    EXPECT_EQ(DosSetFilePtr(h, 0, FILE_CURRENT, &pos), NO_ERROR);
    EXPECT_EQ(pos, 0u) << "a refused seek leaves the position";
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

TEST_F(DosFiles, QueryPathInfoGivesSizeAttributesAndLocalTimes) {
    struct tm when {};
    // tm_year counts from 1900 and tm_mon from 0, so July is 6. A tm_isdst of -1 lets mktime work
    // out daylight saving time itself.
    when.tm_year = 2021 - 1900;
    when.tm_mon = 6; // July
    when.tm_mday = 14;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    when.tm_isdst = -1;
    struct utimbuf times;
    // mktime reads the fields as local time, so the query must give the same clock values back
    // whatever zone the test runs in.
    times.actime = times.modtime = std::mktime(&when);
    ASSERT_EQ(::utime(C("Dir/Data.Bin").c_str(), &times), 0);

    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo("C:\\dir\\DATA.bin", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.cbFile, 10u);
    EXPECT_EQ(fs.attrFile, static_cast<ULONG>(FILE_NORMAL));
    // OS/2 dates count years from 1980, so 2021 is stored as 41. Months count from 1, unlike
    // tm_mon.
    EXPECT_EQ(fs.fdateLastWrite.year, 41);
    EXPECT_EQ(fs.fdateLastWrite.month, 7);
    EXPECT_EQ(fs.fdateLastWrite.day, 14);
    EXPECT_EQ(fs.ftimeLastWrite.hours, 13);
    EXPECT_EQ(fs.ftimeLastWrite.minutes, 45);
    // Seconds are stored in steps of two and rounded down: 31 / 2 gives 15.
    EXPECT_EQ(fs.ftimeLastWrite.twosecs, 15);

    // With no write bit left the file is reported as read-only, and FILE_NORMAL no longer applies.
    ASSERT_EQ(::chmod(C("Dir/Data.Bin").c_str(), 0444), 0);
    ASSERT_EQ(DosQueryPathInfo("C:\\Dir\\Data.Bin", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, static_cast<ULONG>(FILE_READONLY));
    ASSERT_EQ(DosQueryPathInfo("C:\\DIR", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, static_cast<ULONG>(FILE_DIRECTORY));

    EXPECT_EQ(DosQueryPathInfo("C:\\Dir\\none", FIL_STANDARD, &fs, sizeof fs), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosQueryPathInfo("C:\\none\\x", FIL_STANDARD, &fs, sizeof fs), ERROR_PATH_NOT_FOUND);
    // A buffer one byte short is refused, although the path itself is good.
    EXPECT_EQ(DosQueryPathInfo("C:\\Dir", FIL_STANDARD, &fs, sizeof fs - 1), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQueryPathInfo("C:\\Dir", 5, &fs, sizeof fs), ERROR_INVALID_LEVEL);
}

TEST_F(DosFiles, DeleteRemovesFilesOnly) {
    EXPECT_EQ(DosDelete("c:\\dir\\data.BIN"), NO_ERROR);
    EXPECT_FALSE(FileExists(C("Dir/Data.Bin")));
    // The second delete finds the directory but no file; the next one lacks the directory itself,
    // hence the other code.
    EXPECT_EQ(DosDelete("C:\\Dir\\Data.Bin"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\Nowhere\\Data.Bin"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\Dir"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(FileExists(C("Dir")));
    // A link goes, its target stays.
    WriteFile(D("target"), "keep");
    ASSERT_EQ(::symlink(D("target").c_str(), C("Dir/link").c_str()), 0);
    // Deleting must act on the link itself; following it would remove the file on D: and leave a
    // dangling link behind.
    EXPECT_EQ(DosDelete("C:\\Dir\\link"), NO_ERROR);
    EXPECT_FALSE(FileExists(C("Dir/link")));
    EXPECT_EQ(ReadFile(D("target")), "keep");
}

TEST_F(DosFiles, CreateAndDeleteDirectories) {
    ASSERT_EQ(DosCreateDir("C:\\Dir\\New Dir", nullptr), NO_ERROR);
    // The new directory is open to its owner only.
    EXPECT_EQ(ModeOf(C("Dir/New Dir")), 0700u);
    EXPECT_EQ(DosCreateDir("c:\\dir\\NEW DIR", nullptr), ERROR_ACCESS_DENIED) << "exists under another case";
    EXPECT_EQ(DosCreateDir("C:\\Nowhere\\x", nullptr), ERROR_PATH_NOT_FOUND);
    // Put there so that the next delete meets a directory that is not empty; it is unlinked again
    // before the delete that must succeed.
    WriteFile(C("Dir/New Dir/f"), "");
    EXPECT_EQ(DosDeleteDir("C:\\DIR\\new dir"), ERROR_ACCESS_DENIED) << "not empty";
    ASSERT_EQ(::unlink(C("Dir/New Dir/f").c_str()), 0);
    EXPECT_EQ(DosDeleteDir("C:\\DIR\\new dir"), NO_ERROR);
    EXPECT_FALSE(FileExists(C("Dir/New Dir")));
    // A missing directory is ERROR_PATH_NOT_FOUND here, where DosDelete answers
    // ERROR_FILE_NOT_FOUND for a missing file. Naming a plain file gives the same code and leaves
    // the file alone.
    EXPECT_EQ(DosDeleteDir("C:\\Dir\\New Dir"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosDeleteDir("C:\\Dir\\Data.Bin"), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(FileExists(C("Dir/Data.Bin")));
}

// OS/2 refuses a directory whose name is taken, by whatever and in whatever case, with 5.
TEST_F(DosFiles, CreatingADirectoryWhereTheNameIsTakenIsAccessDenied) {
    MakeDirs(C("Dir/Sub"));
    ASSERT_EQ(::symlink(C("Dir/nothing").c_str(), C("Dir/Dangling").c_str()), 0);
    ASSERT_EQ(::symlink(C("Dir/Sub").c_str(), C("Dir/ToSub").c_str()), 0);
    ASSERT_EQ(::mkfifo(C("Dir/Pipe").c_str(), 0600), 0);
    // Drives are numbered from 1 for A:, so 3 is C:. Together with the next call this makes "C:."
    // stand for Dir\Sub in the cases below.
    ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir("\\Dir\\Sub"), NO_ERROR);
    // Taken after all the setup and before the first call, so any difference afterwards was made
    // by DosCreateDir.
    const std::vector<std::string> before = vxtest::ListDir(C("Dir"));
    struct Case {
        const char *name;
        const char *path;
    } cases[] = {
        {"a directory", "C:\\Dir\\Sub"},
        {"a directory under another case", "c:\\DIR\\sub"},
        {"a directory, with a separator behind", "C:\\Dir\\Sub\\"},
        {"the current directory", "C:."},
        {"the drive's root", "C:\\"},
        {"a file", "C:\\Dir\\Data.Bin"},
        {"a file under another case", "C:\\Dir\\DATA.BIN"},
        {"a pipe", "C:\\Dir\\pipe"},
        {"a link to nothing", "C:\\Dir\\Dangling"},
        {"a link to nothing, under another case", "C:\\Dir\\DANGLING"},
        {"a link to a directory", "C:\\Dir\\tosub"},
    };
    for (const Case &c : cases) EXPECT_EQ(DosCreateDir(c.path, nullptr), ERROR_ACCESS_DENIED) << c.name;
    EXPECT_EQ(vxtest::ListDir(C("Dir")), before) << "nothing made beside what was there";
    // Sub is also reached as the current directory and through the link ToSub, so an entry made by
    // either way would appear here.
    EXPECT_TRUE(vxtest::ListDir(C("Dir/Sub")).empty());
}

// A directory is made only where no one else can rename it or put another in its place: in a
// directory that, with every directory above it and the targets of links on the way, is the
// user's or root's and writable by no one else unless sticky.
TEST_F(DosFiles, ADirectoryIsMadeOnlyWhereNoOneElseCanChangeIt) {
    // The sticky bit helps only when the directory belongs to the user or root: the owner of a
    // sticky directory may still rename what others keep in it, so "theirs-sticky" is refused.
    struct Case {
        const char *name;
        const char *parent; // below C:\Safe, made with the bits below
        mode_t bits;
        uid_t owner; // 1: another user's
        APIRET rc;
    } cases[] = {
        {"the user's own", "own", 0755, 0, NO_ERROR},
        {"sticky and writable by all", "sticky", 01777, 0, NO_ERROR},
        {"writable by all", "open", 0777, 0, ERROR_ACCESS_DENIED},
        {"writable by the group", "group", 0775, 0, ERROR_ACCESS_DENIED},
        {"another user's", "theirs", 0755, 1, ERROR_ACCESS_DENIED},
        {"another user's, sticky", "theirs-sticky", 01777, 1, ERROR_ACCESS_DENIED},
    };
    // Root gives the directory away to 65534. Any other user tries to give it to root, which the
    // host normally refuses, and the case is then skipped.
    const uid_t other = ::geteuid() == 0 ? 65534 : 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string host = C("Safe/") + c.parent;
        MakeDirs(host);
        // The mode is set separately because a mode given at creation is cut by the umask, which
        // would quietly turn 0777 into 0755.
        ASSERT_EQ(::chmod(host.c_str(), c.bits), 0);
        if (c.owner == 1 && ::chown(host.c_str(), other, other) != 0) {
            std::printf("skipped: giving a directory to another user is refused here\n");
            continue;
        }
        std::string os2 = std::string("C:\\Safe\\") + c.parent + "\\New";
        EXPECT_EQ(DosCreateDir(os2.c_str(), nullptr), c.rc);
        // Ties the host's view to the code: a refusal must leave nothing behind, and a success
        // must really have made the directory.
        EXPECT_EQ(FileExists(host + "/New"), c.rc == NO_ERROR);
        // One level further down, below a directory of the user's own, the same holds.
        if (c.rc == NO_ERROR) continue;
        // "mine" is the user's own with 0700, so a refusal below it can only come from the
        // directory above.
        MakeDirs(host + "/mine");
        ::chmod((host + "/mine").c_str(), 0700);
        // os2 ends in "New", which was never made, so ".." has to be resolved in the text:
        // C:\Safe\open\New\..\mine\New becomes C:\Safe\open\mine\New. Looking it up on disk would
        // fail at the missing New.
        EXPECT_EQ(DosCreateDir((os2 + "\\..\\mine\\New").c_str(), nullptr), c.rc) << "below it";
    }
}

TEST_F(DosFiles, ALinkOnTheWayCountsWithWhereItLeads) {
    MakeDirs(C("Safe/real"));
    MakeDirs(C("Safe/open"));
    // Makes one of two otherwise equal targets writable by all, so the two links below differ only
    // in where they lead.
    ASSERT_EQ(::chmod(C("Safe/open").c_str(), 0777), 0);
    ASSERT_EQ(::symlink(C("Safe/real").c_str(), C("Safe/to-real").c_str()), 0);
    ASSERT_EQ(::symlink(C("Safe/open").c_str(), C("Safe/to-open").c_str()), 0);
    EXPECT_EQ(DosCreateDir("C:\\Safe\\to-real\\New", nullptr), NO_ERROR);
    EXPECT_EQ(DosCreateDir("C:\\Safe\\to-open\\New", nullptr), ERROR_ACCESS_DENIED);
    if (::geteuid() == 0) {
        // lchown changes the link and not the directory it leads to, so the refusal comes from the
        // link's owner alone. Giving it away needs root, hence the condition around it.
        ASSERT_EQ(::lchown(C("Safe/to-real").c_str(), 65534, 65534), 0);
        EXPECT_EQ(DosCreateDir("C:\\Safe\\to-real\\Other", nullptr), ERROR_ACCESS_DENIED) << "another user's link";
    }
    // A link in a directory others may write to could be replaced at any time.
    MakeDirs(C("Safe/open/real"));
    ::chmod(C("Safe/open/real").c_str(), 0700);
    // The target itself is 0700, but it and the link both lie in "open", which anyone may write
    // to.
    ASSERT_EQ(::symlink(C("Safe/open/real").c_str(), C("Safe/open/link").c_str()), 0);
    EXPECT_EQ(DosCreateDir("C:\\Safe\\open\\link\\New", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FileExists(C("Safe/open/real/New")));
}

// Only the read-only attribute is applied; a directory that is not read-only can be emptied.
TEST_F(DosFiles, SetPathInfoAppliesTheReadOnlyAttributeAndNeverThroughALink) {
    WriteFile(C("Dir/file"), "x", 0644);
    MakeDirs(C("Dir/sub"));
    // 0500 has no write bit, so the query below reports the directory as read-only as well.
    ASSERT_EQ(::chmod(C("Dir/sub").c_str(), 0500), 0);
    FILESTATUS3 status;
    ASSERT_EQ(DosQueryPathInfo("C:\\Dir\\sub", FIL_STANDARD, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.attrFile, ULONG(FILE_DIRECTORY | FILE_READONLY));
    // Leaving out FILE_READONLY gives the owner write access back: 0500 becomes 0700.
    status.attrFile = FILE_DIRECTORY;
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\sub", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
    EXPECT_EQ(ModeOf(C("Dir/sub")), 0700u);
    // From mode 0, adding the write bit alone would give 0200, which can be neither listed nor
    // entered; the call must restore all three owner bits.
    ASSERT_EQ(::chmod(C("Dir/sub").c_str(), 0), 0);
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\sub", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
    EXPECT_EQ(ModeOf(C("Dir/sub")), 0700u) << "a directory nobody may enter";

    // Read-only takes the write bits away from everyone: 0644 becomes 0444.
    status.attrFile = FILE_READONLY;
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\file", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
    EXPECT_EQ(ModeOf(C("Dir/file")), 0444u);
    // Clearing it returns write access to the owner only, so 0444 becomes 0644 and not 0666.
    status.attrFile = FILE_NORMAL;
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\file", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
    EXPECT_EQ(ModeOf(C("Dir/file")), 0644u);

    WriteFile(D("target"), "keep", 0444);
    ASSERT_EQ(::symlink(D("target").c_str(), C("Dir/link").c_str()), 0);
    // status still holds FILE_NORMAL, so a call that followed the link would turn the target's
    // 0444 into 0644.
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\link", FIL_STANDARD, &status, sizeof status, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ModeOf(D("target")), 0444u);
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\file", FIL_STANDARD + 1, &status, sizeof status, 0), ERROR_INVALID_LEVEL);
    EXPECT_EQ(DosSetPathInfo("C:\\Dir\\none", FIL_STANDARD, &status, sizeof status, 0), ERROR_FILE_NOT_FOUND);
}

// What is no file or directory is deleted as a file: a link to nothing, a pipe.
TEST_F(DosFiles, DeleteRemovesALinkToNothingAndAPipe) {
    ASSERT_EQ(::symlink(C("Dir/nothing").c_str(), C("Dir/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(C("Dir/pipe").c_str(), 0600), 0);
    EXPECT_EQ(DosDelete("C:\\Dir\\dangling"), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\Dir\\PIPE"), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\Dir\\dangling"), ERROR_FILE_NOT_FOUND);
    struct stat st;
    // lstat is needed because a stat that follows links fails on a dangling one even while the
    // link is still there.
    EXPECT_NE(::lstat(C("Dir/dangling").c_str(), &st), 0);
    EXPECT_NE(::lstat(C("Dir/pipe").c_str(), &st), 0);

    // Links whose targets cannot be reached, through a file or in a loop, are links to nothing.
    ASSERT_EQ(::symlink("Data.Bin/x/", C("Dir/through-a-file").c_str()), 0);
    // Points to itself, so following it never ends in a file. Both link texts are relative to Dir,
    // and the one above fails because Data.Bin is no directory.
    ASSERT_EQ(::symlink("loop", C("Dir/loop").c_str()), 0);
    EXPECT_EQ(DosDelete("C:\\Dir\\through-a-file"), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\Dir\\LOOP"), NO_ERROR);
    EXPECT_NE(::lstat(C("Dir/through-a-file").c_str(), &st), 0);
    EXPECT_NE(::lstat(C("Dir/loop").c_str(), &st), 0);
    EXPECT_TRUE(FileExists(C("Dir/Data.Bin")));
}

// A name spelt exactly as an entry on disk is that entry, whatever it is, even when a name that
// differs only in case sorts before it: a link to nothing beside a file or a directory.
TEST_F(DosFiles, AnExactNameIsThatEntryEvenWhenItIsALinkToNothing) {
    // Capitals sort before small letters in ASCII, so a search taking the first match regardless
    // of case would find AB before ab, and delete the file instead of the link.
    WriteFile(C("Dir/AB"), "keep");
    ::mkdir(C("Dir/CD").c_str(), 0700);
    ASSERT_EQ(::symlink("absent", C("Dir/ab").c_str()), 0);
    ASSERT_EQ(::symlink("absent", C("Dir/cd").c_str()), 0);
    EXPECT_EQ(DosDelete("C:\\Dir\\ab"), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\Dir\\cd"), NO_ERROR);
    struct stat st;
    EXPECT_NE(::lstat(C("Dir/ab").c_str(), &st), 0);
    EXPECT_NE(::lstat(C("Dir/cd").c_str(), &st), 0);
    EXPECT_EQ(ReadFile(C("Dir/AB")), "keep");
    // The directory CD must survive too, since "cd" named the link beside it.
    EXPECT_EQ(::lstat(C("Dir/CD").c_str(), &st), 0);
}

} // namespace
