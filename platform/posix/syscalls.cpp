// The table of POSIX calls behind the layer's files, with the real functions as defaults.
#include "syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Wrappers give the variadic or inline libc functions a plain address.
int RealOpen(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealStat(const char *path, struct stat *st) { return ::stat(path, st); }
int RealLstat(const char *path, struct stat *st) { return ::lstat(path, st); }
int RealFstat(int fd, struct stat *st) { return ::fstat(fd, st); }

const Os2Syscalls kReal = {
    RealOpen,   ::close,  ::read,    ::write,   ::lseek,    RealFstat, RealStat,   RealLstat, ::ftruncate,
    ::unlink,   ::mkdir,  ::rmdir,   ::chdir,   ::getcwd,   ::readlink, ::opendir, ::readdir, ::closedir,
};

Os2Syscalls gTable = kReal;

} // namespace

Os2Syscalls &Os2SyscallTable() { return gTable; }

const Os2Syscalls &Os2RealSyscalls() { return kReal; }

void Os2RestoreSyscalls() { gTable = kReal; }
