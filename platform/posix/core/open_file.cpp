// Opening regular files (and, for the trace, FIFOs) without waiting; see open_file.h.
#include "open_file.h"

#include "dir_names.h"
#include "syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Accepted(mode_t mode, bool fifoToo) { return S_ISREG(mode) || (fifoToo && S_ISFIFO(mode)); }

int OpenAccepted(const char *hostPath, int flags, mode_t mode, bool fifoToo) {
    const Os2Syscalls &sys = Os2SyscallTable();
    struct stat st;
    // Looked at first, so that a device is never opened at all (opening one can act).
    bool existed = sys.stat(hostPath, &st) == 0;
    if (existed && !Accepted(st.st_mode, fifoToo)) {
        errno = EACCES;
        return -1;
    }
    int fd = sys.open(hostPath, flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        // A FIFO without a reader, a socket, a device without its hardware: none is a file.
        if (errno == ENXIO && !fifoToo) errno = EACCES;
        return -1;
    }
    // Looked at again: the name may have changed between the two looks.
    int err = 0;
    int status = 0;
    if (sys.fstat(fd, &st) != 0) err = errno;
    else if (!Accepted(st.st_mode, fifoToo)) err = EACCES;
    else if ((status = sys.fcntl(fd, F_GETFL, 0)) < 0 || sys.fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        err = errno;
    if (err == 0) {
        if (!existed && (flags & O_CREAT) != 0) Os2NoteNewName(hostPath);
        return fd;
    }
    sys.close(fd);
    errno = err;
    return -1;
}

} // namespace

int Os2OpenRegular(const char *hostPath, int flags, mode_t mode) {
    return OpenAccepted(hostPath, flags, mode, false);
}

int Os2OpenRegularOrFifo(const char *hostPath, int flags, mode_t mode) {
    return OpenAccepted(hostPath, flags, mode, true);
}
