// The language runtime's handle-based file functions of io.h, on OS/2 paths. Handles are host
// descriptors, never inherited by child programs.
#include <io.h>

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "errors.h"
#include "fdio.h"
#include "layer_rules.h"
#include "open_file.h"
#include "resolve.h"
#include "syscalls.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace {

bool HostFlags(int oflag, int &flags) {
    switch (oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_RDONLY: flags = O_RDONLY; break;
    case _O_WRONLY: flags = O_WRONLY; break;
    case _O_RDWR: flags = O_RDWR; break;
    default: return false;
    }
    flags |= O_CLOEXEC;
    if (oflag & _O_CREAT) flags |= O_CREAT;
    if (oflag & _O_TRUNC) flags |= O_TRUNC;
    if (oflag & _O_EXCL) flags |= O_EXCL;
    // Whatever may create or empty a file never does so through a link in the last component.
    if (oflag & (_O_CREAT | _O_TRUNC)) flags |= O_NOFOLLOW;
    return true;
}

} // namespace

extern "C" {

int _sopen(const char *path, int oflag, int shflag, int pmode) {
    (void)shflag; // share modes are accepted; Linux cannot hold other programs to them
    (void)pmode;  // created files are always 0600
    int flags = 0;
    if (!HostFlags(oflag, flags)) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    APIRET rc = Os2PathToHost(path, (oflag & _O_CREAT) ? LastComponent::MayBeNew : LastComponent::MustExist, host);
    if (rc != NO_ERROR) {
        errno = Os2ErrnoFromError(rc);
        return -1;
    }
    return Os2OpenRegular(host.c_str(), flags, kNewFileMode); // a FIFO, device or socket: EACCES
}

long _read(int handle, void *buffer, unsigned long count) {
    if (count > static_cast<unsigned long>(LONG_MAX)) count = LONG_MAX;
    return static_cast<long>(Os2ReadAll(handle, buffer, count));
}

long _write(int handle, const void *buffer, unsigned long count) {
    if (count > static_cast<unsigned long>(LONG_MAX)) {
        errno = EINVAL;
        return -1;
    }
    size_t written = 0;
    int err = Os2WriteAll(handle, buffer, count, written);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return static_cast<long>(written);
}

long _lseek(int handle, long offset, int origin) {
    int whence;
    switch (origin) {
    case _SEEK_SET: whence = SEEK_SET; break;
    case _SEEK_CUR: whence = SEEK_CUR; break;
    case _SEEK_END: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
    }
    off_t pos = Os2SyscallTable().lseek(handle, static_cast<off_t>(offset), whence);
    return pos < 0 ? -1 : static_cast<long>(pos);
}

long _tell(int handle) { return _lseek(handle, 0, _SEEK_CUR); }

long _filelength(int handle) {
    struct stat st;
    if (Os2SyscallTable().fstat(handle, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

int _close(int handle) { return Os2SyscallTable().close(handle) == 0 ? 0 : -1; }

} // extern "C"
