// The table of POSIX calls behind the layer's files, with the real functions as defaults.
#include "syscalls.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each entry's real function under the entry's own name. Most are the C library's function of
// that name; the others wrap a variadic, inline or differently named one.
namespace real {
using ::access;
using ::bind;
using ::chdir;
using ::close;
using ::closedir;
using ::connect;
using ::fchmod;
using ::flock;
using ::fsync;
using ::ftruncate;
using ::getcwd;
using ::kill;
using ::lseek;
using ::mkdir;
using ::opendir;
using ::read;
using ::readdir;
using ::readlink;
using ::rename;
using ::rmdir;
using ::socket;
using ::unlink;
using ::waitpid;
using ::write;
int open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int stat(const char *path, struct stat *st) { return ::stat(path, st); }
int lstat(const char *path, struct stat *st) { return ::lstat(path, st); }
int fstat(int fd, struct stat *st) { return ::fstat(fd, st); }
int renameNoReplace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    // A file system without the flag: a second name, then the first one goes.
    if (::link(from, to) != 0) return -1;
    return ::unlink(from);
}
int lockRecord(int fd, int cmd, struct flock *lock) { return ::fcntl(fd, cmd, lock); }
int fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int pipe(int fds[2], int flags) { return ::pipe2(fds, flags); }
int spawn(pid_t *pid, const char *path, char *const argv[], char *const envp[], bool endsWithStarter) {
    return Os2StartProgram(pid, path, argv, envp, endsWithStarter);
}
int chmodNoFollow(const char *path, mode_t mode) { return ::fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW); }
} // namespace real

} // namespace

OS2_CHECK_SYSCALL_LIST(OS2_SYSCALL_ENTRIES)

namespace {

// constexpr, so that the table is filled before any code runs, static initialisers included.
constexpr Os2Syscalls RealTable() {
    Os2Syscalls table{};
#define OS2_REAL_ENTRY(name) table.name = real::name;
    OS2_SYSCALL_ENTRIES(OS2_REAL_ENTRY)
#undef OS2_REAL_ENTRY
    return table;
}

constexpr Os2Syscalls kReal = RealTable();
Os2Syscalls gTable = kReal;

} // namespace

Os2Syscalls &Os2SyscallTable() {
    Os2Syscalls *held = Os2HeldSyscalls();
    return held != nullptr ? *held : gTable;
}

const Os2Syscalls &Os2RealSyscalls() { return kReal; }

void Os2ResetSyscallsForTests() { gTable = kReal; }
