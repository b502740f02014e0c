// DosSetFileLocks: locks that belong to their handle, and the files they are granted on.
#include "testsupport/drive_sandbox.h"

#include "testsupport/case_name.h"

#include <io.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::MakeDirs;
using vxtest::WriteFile;

namespace {

// Exercises DosSetFileLocks on a real file in a sandboxed C: drive. The fixture makes an empty
// lock file in a directory of mode 0700 before each test, and its helpers open that file, ask for
// its first byte and keep the handles for closing at the end. Plain tests pit handles, and a
// second process, against each other. The parameterised ones change the owner, mode or links
// first, then open and expect the lock, not the open, to be refused.
constexpr ULONG kOpenExisting = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG kCreateOnly = OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
// Denying nothing lets several handles hold the file open together, so a refusal in these tests
// comes from the lock and not from sharing.
constexpr ULONG kLockMode = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT;
// Offset 0, length 1. The file is created with size 0, so this byte lies past its end and is
// lockable all the same.
const FILELOCK kFirstByte = {0, 1};

class FileLocks : public DriveSandbox {
protected:
    void SetUp() override {
        DriveSandbox::SetUp();
        MakeDirs(C("Priv"));
        ::chmod(C("Priv").c_str(), 0700);
        // Open defaults to kOpenExisting, which does not create, so the file has to exist before a
        // test body runs.
        HFILE made = Open("C:\\Priv\\VXSFX.LCK", kCreateOnly);
        ASSERT_NE(made, kNone);
        DosClose(made);
    }

    void TearDown() override {
        for (HFILE h : open_) DosClose(h);
        DriveSandbox::TearDown();
    }

    // A handle of its own (closed at the end), or kNone.
    HFILE Open(const char *path, ULONG flags = kOpenExisting) {
        HFILE h = 0;
        ULONG action = 0;
        if (DosOpen(path, &h, &action, 0, FILE_NORMAL, flags, kLockMode, nullptr) != NO_ERROR) return kNone;
        open_.push_back(h);
        return h;
    }

    // Takes the handle out of open_ so that TearDown does not close that number again. The handle
    // must have come from Open: erase needs an element that find has found.
    void Close(HFILE h) {
        DosClose(h);
        open_.erase(std::find(open_.begin(), open_.end(), h));
    }

    // The second argument of DosSetFileLocks is the range to unlock, the third the range to lock.
    // With the defaults this asks for an exclusive lock and does not wait.
    static APIRET Lock(HFILE h, ULONG flags = 0, ULONG timeout = 0) {
        FILELOCK range = kFirstByte;
        return DosSetFileLocks(h, nullptr, &range, timeout, flags);
    }

    static constexpr HFILE kNone = 0xFFFFFFFFu;

private:
    std::vector<HFILE> open_;
};

TEST_F(FileLocks, AHeldLockKeepsEveryOtherHandleOutUntilItsOwnHandleCloses) {
    HFILE holder = Open("C:\\Priv\\VXSFX.LCK");
    // Spelt in another case to show that both handles meet on one file.
    HFILE other = Open("C:\\priv\\vxsfx.lck");
    ASSERT_EQ(Lock(holder), NO_ERROR);
    EXPECT_EQ(Lock(other), ERROR_LOCK_VIOLATION) << "a second handle of the same process";
    EXPECT_EQ(Lock(other, 0, 50), ERROR_LOCK_VIOLATION) << "nor after waiting a little";
    // Another handle of the file closing does not let the lock go, as a process lock would.
    Close(Open("C:\\Priv\\VXSFX.LCK"));
    EXPECT_EQ(Lock(other), ERROR_LOCK_VIOLATION);
    // Another process sees it held too.
    std::map<std::string, std::string> env = {{"OS2_DRIVES", "C=" + CRoot()}};
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "lock", "C:\\Priv\\VXSFX.LCK"}, env).out, "33\n");

    Close(holder);
    EXPECT_EQ(Lock(other), NO_ERROR);
    // Still 33, the number of ERROR_LOCK_VIOLATION, because the lock has passed to the second
    // handle.
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "lock", "C:\\Priv\\VXSFX.LCK"}, env).out, "33\n");
    Close(other);
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "lock", "C:\\Priv\\VXSFX.LCK"}, env).out, "0\n");
}

TEST_F(FileLocks, UnlockingAndSharedLocks) {
    HFILE a = Open("C:\\Priv\\VXSFX.LCK"), b = Open("C:\\Priv\\VXSFX.LCK"), c = Open("C:\\Priv\\VXSFX.LCK");
    ASSERT_EQ(Lock(a), NO_ERROR);
    FILELOCK range = kFirstByte;
    // Handle a stays open, so the grants to b and c below come from the unlock and not from a
    // close.
    ASSERT_EQ(DosSetFileLocks(a, &range, nullptr, 0, 0), NO_ERROR);
    EXPECT_EQ(Lock(b, LOCK_SHARED), NO_ERROR);
    EXPECT_EQ(Lock(c, LOCK_SHARED), NO_ERROR) << "shared locks agree";
    EXPECT_EQ(Lock(a), ERROR_LOCK_VIOLATION) << "an exclusive one does not";
}

TEST_F(FileLocks, ArgumentsAreChecked) {
    HFILE h = Open("C:\\Priv\\VXSFX.LCK");
    FILELOCK negative = {0, -1}, before = {-1, 1}, none = {0, 0};
    // Handle and range are both bad here; the expected code fixes that the handle is checked
    // first.
    EXPECT_EQ(DosSetFileLocks(0xFFFFFFF0u, nullptr, &negative, 0, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosSetFileLocks(h, nullptr, &negative, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetFileLocks(h, &before, nullptr, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetFileLocks(h, nullptr, nullptr, 0, 0), NO_ERROR) << "nothing asked, nothing done";
    EXPECT_EQ(DosSetFileLocks(h, nullptr, &none, 0, 0), NO_ERROR);
    // The handle and range are good, so the flags alone cause this refusal.
    EXPECT_EQ(Lock(h, 0x10), ERROR_INVALID_PARAMETER);
}

// ---- Where a lock is granted: only where it shows a directory to be the user's own ----------

uid_t Nobody() {
    // Any owner other than the caller will do, and chown takes a bare number, so 65534 serves
    // where the account does not exist.
    struct passwd *pw = ::getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : static_cast<uid_t>(65534);
}

struct PlaceCase {
    const char *name;
    const char *path; // what is opened and locked
    bool chowns;      // needs chown to another user
    bool viaLink;     // the file itself, by its own name, locks as ever
    std::function<void(const DriveSandbox &, const std::string &)> arrange; // given C's root
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const PlaceCase &c, std::ostream *os) { *os << c.name; }

// The chmod sets the mode whatever the umask, so the new directory gives no reason of its own for
// a refusal.
void Private(const std::string &dir) {
    MakeDirs(dir);
    ::chmod(dir.c_str(), 0700);
}

// Each case starts from the state SetUp leaves, in which locks are granted, and spoils one thing
// about it.
const PlaceCase kRefused[] = {
    {"FileOfAnotherUser", "C:\\Priv\\VXSFX.LCK", true, false,
     [](const DriveSandbox &, const std::string &c) {
         ASSERT_EQ(::chown((c + "/Priv/VXSFX.LCK").c_str(), Nobody(), -1), 0);
     }},
    {"DirectoryOfAnotherUser", "C:\\Priv\\VXSFX.LCK", true, false,
     [](const DriveSandbox &, const std::string &c) { ASSERT_EQ(::chown((c + "/Priv").c_str(), Nobody(), -1), 0); }},
    {"DirectoryOthersMayEnter", "C:\\Priv\\VXSFX.LCK", false, false,
     [](const DriveSandbox &, const std::string &c) { ::chmod((c + "/Priv").c_str(), 0755); }},
    {"FileWithASecondName", "C:\\Priv\\VXSFX.LCK", false, false,
     [](const DriveSandbox &, const std::string &c) {
         Private(c + "/Other");
         // A hard link raises the file's link count to 2; both directories are private, so the
         // second name is the sole difference.
         ASSERT_EQ(::link((c + "/Priv/VXSFX.LCK").c_str(), (c + "/Other/VXSFX.LCK").c_str()), 0);
     }},
    {"ReachedThroughALinkToTheFile", "C:\\Planted\\VXSFX.LCK", false, true,
     [](const DriveSandbox &, const std::string &c) {
         Private(c + "/Planted");
         ASSERT_EQ(::symlink((c + "/Priv/VXSFX.LCK").c_str(), (c + "/Planted/VXSFX.LCK").c_str()), 0);
     }},
    {"ReachedThroughALinkedDirectory", "C:\\Linked\\VXSFX.LCK", false, true,
     [](const DriveSandbox &, const std::string &c) {
         ASSERT_EQ(::symlink((c + "/Priv").c_str(), (c + "/Linked").c_str()), 0);
     }},
};

class FileLockPlaces : public FileLocks, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(FileLockPlaces, IsRefusedAsAccessDenied) {
    const PlaceCase &c = GetParam();
    if (c.chowns && ::geteuid() != 0) GTEST_SKIP() << "chown to another user needs root";
    c.arrange(*this, CRoot());
    // A failed ASSERT inside arrange returns from the lambda alone, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    HFILE h = Open(c.path);
    ASSERT_NE(h, kNone) << c.path;
    EXPECT_EQ(Lock(h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Lock(h, LOCK_SHARED), ERROR_ACCESS_DENIED);
    if (c.viaLink) {
        // The link cases leave the real file and its directory untouched, so the direct path must
        // still lock.
        EXPECT_EQ(Lock(Open("C:\\Priv\\VXSFX.LCK")), NO_ERROR) << "by its own name";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, FileLockPlaces, ::testing::ValuesIn(kRefused), vxtest::CaseName<PlaceCase>);

// The file is the one other tests lock with success, so the refusal rests on where the handle came
// from. The descriptor is open, hence access denied and not an invalid handle.
TEST_F(FileLocks, AHandleDosOpenDidNotMakeIsRefused) {
    int fd = _sopen("C:\\Priv\\VXSFX.LCK", _O_RDWR, _SH_DENYNO, 0);
    ASSERT_GE(fd, 0);
    FILELOCK range = kFirstByte;
    EXPECT_EQ(DosSetFileLocks(static_cast<HFILE>(fd), nullptr, &range, 0, 0), ERROR_ACCESS_DENIED);
    _close(fd);
}

} // namespace
