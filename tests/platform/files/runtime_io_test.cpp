// The runtime's handle-based file functions on OS/2 paths, and faults injected through the
// system-call table.
#include "testsupport/drive_sandbox.h"

#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/not_a_file.h"

#include "platform/posix/core/errors.h"

#include <io.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using vxtest::FileExists;
using vxtest::ReadFile;
using vxtest::WriteFile;

namespace {

constexpr int kCreate = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int kRead = _O_RDONLY | _O_BINARY;

class RuntimeFiles : public DriveSandbox {
protected:
    void SetUp() override {
        DriveSandbox::SetUp();
        WriteFile(C("Archive.VXA"), "ABCDEFGHIJ");
    }
};

// The permission bits of the name itself, not of what a link points to; 0 when it does not exist.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Needs an open descriptor: for a bad one fcntl returns -1, which has this bit set too. The
// callers assert the handle first.
bool CloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// One handle is followed through the file of 10 bytes: 4 after the first read, 7 after seeking
// back 3 from the end, 10 after the next read, then 2 and 3.
TEST_F(RuntimeFiles, ReadsAnExistingFileUnderAnyCase) {
    int h = _sopen("c:\\archive.vxa", kRead, _SH_DENYWR, 0);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(CloseOnExec(h));
    EXPECT_EQ(_filelength(h), 10);
    char buf[16] = {};
    EXPECT_EQ(_read(h, buf, 4), 4);
    EXPECT_STREQ(buf, "ABCD");
    EXPECT_EQ(_tell(h), 4);
    EXPECT_EQ(_lseek(h, -3, _SEEK_END), 7);
    EXPECT_EQ(_read(h, buf, sizeof buf), 3);
    EXPECT_EQ(_read(h, buf, sizeof buf), 0) << "0 at the end";
    EXPECT_EQ(_lseek(h, 2, _SEEK_SET), 2);
    EXPECT_EQ(_lseek(h, 1, _SEEK_CUR), 3);
    // A seek to before the start and an unknown origin are both refused, and the position stays at
    // 3, as _tell shows below.
    EXPECT_EQ(_lseek(h, -5, _SEEK_SET), -1);
    EXPECT_EQ(_lseek(h, 0, 9), -1);
    EXPECT_EQ(_filelength(h), 10) << "the length leaves the position";
    EXPECT_EQ(_tell(h), 3);
    EXPECT_EQ(_write(h, "x", 1), -1) << "opened read-only";
    EXPECT_EQ(_close(h), 0);
    // Once closed, the handle is refused by each function instead of reaching another file.
    EXPECT_EQ(_close(h), -1);
    EXPECT_EQ(_read(h, buf, 1), -1);
    EXPECT_EQ(_tell(h), -1);
    EXPECT_EQ(_filelength(h), -1);
}

TEST_F(RuntimeFiles, ReadOnlyOpenNeverCreates) {
    EXPECT_EQ(_sopen("C:\\Missing.vxa", kRead, _SH_DENYWR, 0), -1);
    EXPECT_FALSE(FileExists(C("Missing.vxa")));
    EXPECT_EQ(_sopen("C:\\NoDir\\Missing.vxa", kRead, _SH_DENYWR, 0), -1);
    // Q is not in the drive map.
    EXPECT_EQ(_sopen("Q:\\Archive.vxa", kRead, _SH_DENYWR, 0), -1);
}

// An archive the runtime is asked to open may be a FIFO, a device or a socket: each is refused
// at once, for reading and for writing, and stays as it was.
TEST_F(RuntimeFiles, NamesThatAreNoFilesAreRefusedWithoutWaiting) {
    for (vxtest::NotAFile kind : {vxtest::NotAFile::Fifo, vxtest::NotAFile::Device, vxtest::NotAFile::Socket}) {
        const std::string name = vxtest::NotAFileName(kind);
        vxtest::MakeNotAFile(C(name), kind);
        for (int oflag : {kRead, kCreate, _O_WRONLY | _O_CREAT | _O_TRUNC}) {
            // Cleared for each open, so that EACCES must come from this call.
            errno = 0;
            EXPECT_EQ(_sopen(("C:\\" + name).c_str(), oflag, _SH_DENYWR, 0), -1) << name << " oflag " << oflag;
            EXPECT_EQ(errno, EACCES) << name << " oflag " << oflag;
        }
        struct stat st;
        ASSERT_EQ(::lstat(C(name).c_str(), &st), 0);
        // A create that replaced the name would have left a regular file here. The test looks at
        // the name itself, so a link counts as unchanged as well.
        EXPECT_EQ(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode), true) << name;
    }
    vxtest::MakeDirs(C("Folder.vxa"));
    EXPECT_EQ(_sopen("C:\\Folder.vxa", kRead, _SH_DENYWR, 0), -1) << "a directory is no archive either";
    int h = _sopen("C:\\Archive.vxa", kRead, _SH_DENYWR, 0);
    ASSERT_GE(h, 0) << "a regular file still opens";
    // A flag used to keep the open from waiting must not stay on the handle that is returned.
    EXPECT_EQ(::fcntl(h, F_GETFL) & O_NONBLOCK, 0) << "and reads as a file reads, blocking";
    EXPECT_EQ(_close(h), 0);
}

TEST_F(RuntimeFiles, CreatesWith0600AndTruncates) {
    ::umask(0);
    // With the mask at 0 the mode on disk is exactly what the open asked for; a usual mask could
    // hide group or other bits. The mask is put back directly after the call.
    int h = _sopen("C:\\Out File.Bin", kCreate, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    ::umask(022);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(CloseOnExec(h));
    EXPECT_EQ(_write(h, "hello world", 11), 11);
    EXPECT_EQ(_tell(h), 11);
    EXPECT_EQ(_filelength(h), 11);
    EXPECT_EQ(_close(h), 0);
    EXPECT_EQ(ModeOf(C("Out File.Bin")), 0600u);
    EXPECT_EQ(ReadFile(C("Out File.Bin")), "hello world");

    // The name in capitals has to find "Out File.Bin" and empty it, not make a second file beside
    // it.
    h = _sopen("c:\\OUT FILE.BIN", kCreate, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(_filelength(h), 0) << "the existing file, under its own case, emptied";
    EXPECT_EQ(_close(h), 0);
    EXPECT_FALSE(FileExists(C("OUT FILE.BIN")));
}

// One link points to a file and the other to nothing. Following the first would empty the victim,
// and following the second would create a file on the other drive.
TEST_F(RuntimeFiles, CreateRefusesASymbolicLinkInTheLastComponent) {
    WriteFile(D("victim"), "keep me");
    ASSERT_EQ(::symlink(D("victim").c_str(), C("installer.exe").c_str()), 0);
    ASSERT_EQ(::symlink(D("planted").c_str(), C("vornix.dll").c_str()), 0);
    errno = 0;
    EXPECT_EQ(_sopen("C:\\installer.exe", kCreate, _SH_DENYWR, _S_IREAD | _S_IWRITE), -1);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(ReadFile(D("victim")), "keep me");
    EXPECT_EQ(_sopen("C:\\vornix.dll", kCreate, _SH_DENYWR, _S_IREAD | _S_IWRITE), -1);
    EXPECT_FALSE(FileExists(D("planted")));
    // A link on the way is the host's business, followed as any directory.
    vxtest::MakeDirs(D("real"));
    ASSERT_EQ(::symlink(D("real").c_str(), C("linked").c_str()), 0);
    int h = _sopen("C:\\linked\\new.txt", kCreate, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    EXPECT_GE(h, 0);
    _close(h);
    EXPECT_TRUE(FileExists(D("real/new.txt")));
}

TEST_F(RuntimeFiles, TheSyscallTableCanFailTheKthRead) {
    int h = _sopen("C:\\Archive.VXA", kRead, _SH_DENYWR, 0);
    ASSERT_GE(h, 0);
    char buf[4];
    {
        vxtest::FailCall second(vxtest::Call::read, EIO);
        // Counts from the moment the fault is set: the first read passes, the second fails and the
        // third passes again.
        second.onCall(2);
        EXPECT_EQ(_read(h, buf, 2), 2);
        EXPECT_EQ(_read(h, buf, 2), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(_read(h, buf, 2), 2) << "only the second read failed";
    }
    ULONG got = 0;
    {
        vxtest::FailCall first(vxtest::Call::read, EIO);
        first.onCall(1);
        // The runtime's handle serves as an OS/2 handle too, and the same EIO comes out as a
        // return code instead of errno.
        EXPECT_EQ(DosRead(static_cast<HFILE>(h), buf, 2, &got), ERROR_GEN_FAILURE);
        EXPECT_EQ(got, 0u);
    }
    // The block has ended, and with it the fault; the table must hold the real call again for the
    // tests that follow.
    EXPECT_EQ(Os2SyscallTable().read, Os2RealSyscalls().read) << "the fault put the real read back";
    EXPECT_EQ(DosRead(static_cast<HFILE>(h), buf, 2, &got), NO_ERROR);
    EXPECT_EQ(got, 2u);
    _close(h);
}

// Takes one byte of what is asked, so a caller has to go on by itself; a write of nothing stays a
// write of nothing.
ssize_t OneByteAtATime(int fd, const void *buffer, size_t count) {
    return Os2RealSyscalls().write(fd, buffer, count > 0 ? 1 : 0);
}

TEST_F(RuntimeFiles, InjectedFaultsReachTheCallers) {
    int h = _sopen("C:\\new.bin", kCreate, _SH_DENYWR, 0);
    ASSERT_GE(h, 0);
    {
        vxtest::ReplaceCall shortWrites(&Os2Syscalls::write, OneByteAtATime);
        // Three calls of one byte each, reported as one write of 3.
        EXPECT_EQ(_write(h, "abc", 3), 3) << "short writes are completed";
    }
    {
        vxtest::FailCall fullDisk(vxtest::Call::write, ENOSPC);
        EXPECT_EQ(_write(h, "abc", 3), -1);
        ULONG written = 0;
        EXPECT_EQ(DosWrite(static_cast<HFILE>(h), "abc", 3, &written), ERROR_DISK_FULL);
        // From here to the end of the block both faults hold, for write and for lseek.
        vxtest::FailCall seekFails(vxtest::Call::lseek, EIO);
        EXPECT_EQ(_lseek(h, 0, _SEEK_SET), -1);
        EXPECT_EQ(_tell(h), -1);
        ULONG pos = 0;
        EXPECT_EQ(DosSetFilePtr(static_cast<HFILE>(h), 0, FILE_BEGIN, &pos), ERROR_GEN_FAILURE);
    }
    EXPECT_EQ(_close(h), 0);
    // Only the first write reached the file; the two that met the full disk added nothing.
    EXPECT_EQ(ReadFile(C("new.bin")), "abc");

    // Holds until the test ends, so nothing that has to open a file may follow it.
    vxtest::FailCall noDescriptorsLeft(vxtest::Call::open, EMFILE);
    EXPECT_EQ(_sopen("C:\\Archive.VXA", kRead, _SH_DENYWR, 0), -1);
    EXPECT_EQ(errno, EMFILE);
    HFILE hf = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen("C:\\Archive.VXA", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, 0x21C0, nullptr),
              ERROR_TOO_MANY_OPEN_FILES);
}

TEST(ErrnoTable, MapsTheCommonValuesAndFallsBackVisibly) {
    const struct {
        int err;
        APIRET code;
    } cases[] = {
        {EACCES, ERROR_ACCESS_DENIED},        {EPERM, ERROR_ACCESS_DENIED},   {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOSPC, ERROR_DISK_FULL},            {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EEXIST, ERROR_FILE_EXISTS},          {EBADF, ERROR_INVALID_HANDLE}, {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EROFS, ERROR_WRITE_PROTECT},
    };
    for (const auto &c : cases) EXPECT_EQ(Os2ErrorFromErrno(c.err), c.code) << c.err;
    // The second argument replaces the code for ENOENT, for callers where the missing thing is a
    // directory. EACCES keeps its own code in spite of it.
    EXPECT_EQ(Os2ErrorFromErrno(ENOENT, ERROR_PATH_NOT_FOUND), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Os2ErrorFromErrno(EACCES, ERROR_PATH_NOT_FOUND), ERROR_ACCESS_DENIED);
    ::testing::internal::CaptureStderr();
    // An errno without an entry gives the general code and a message on stderr, which is why the
    // output is captured around this call.
    EXPECT_EQ(Os2ErrorFromErrno(EHOSTDOWN), ERROR_GEN_FAILURE);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no OS/2 code"), std::string::npos);
}

} // namespace
