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

// Wrappers give the variadic or inline libc functions a plain address.
int RealOpen(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealStat(const char *path, struct stat *st) { return ::stat(path, st); }
int RealLstat(const char *path, struct stat *st) { return ::lstat(path, st); }
int RealFstat(int fd, struct stat *st) { return ::fstat(fd, st); }
int RealRenameNoReplace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    // A file system without the flag: a second name, then the first one goes.
    if (::link(from, to) != 0) return -1;
    return ::unlink(from);
}
int RealLockRecord(int fd, int cmd, struct flock *lock) { return ::fcntl(fd, cmd, lock); }
int RealFcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int RealChmodNoFollow(const char *path, mode_t mode) { return ::fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW); }

// In the order of the members of Os2Syscalls.
const Os2Syscalls kReal = {
    RealOpen,   ::close,  ::read,    ::write,   ::lseek,    RealFstat, RealStat,   RealLstat, ::ftruncate,
    ::unlink,   ::mkdir,  ::rmdir,   ::chdir,   ::getcwd,   ::readlink, ::opendir, ::readdir, ::closedir,
    RealRenameNoReplace, RealLockRecord,
    ::rename,   ::fsync,  ::fchmod,  ::flock,   RealFcntl,  ::access,
    ::pipe2,    ::socket, ::bind,    ::connect, Os2StartProgram, ::waitpid, ::kill,
    RealChmodNoFollow,
};

Os2Syscalls gTable = kReal;

} // namespace

Os2Syscalls &Os2SyscallTable() {
    Os2Syscalls *held = Os2HeldSyscalls();
    return held != nullptr ? *held : gTable;
}

const Os2Syscalls &Os2RealSyscalls() { return kReal; }

void Os2ResetSyscallsForTests() { gTable = kReal; }
