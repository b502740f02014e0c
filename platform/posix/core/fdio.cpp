// Whole reads and writes on host descriptors, retrying short transfers and interruptions.
#include "fdio.h"

#include "syscalls.h"

#include <cerrno>
#include <climits>

ssize_t Os2ReadAll(int fd, void *buffer, size_t count) {
    char *out = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = Os2SyscallTable().read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Once some bytes are in the buffer, an error falls through to the break and their count
        // is returned, so a short count alone does not prove the end of the file.
        if (n < 0 && done == 0) return -1;
        if (n <= 0) break; // the end, or an error the next read reports
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int Os2WriteAll(int fd, const void *buffer, size_t count, size_t &written) {
    const char *in = static_cast<const char *>(buffer);
    written = 0;
    while (written < count) {
        ssize_t n = Os2SyscallTable().write(fd, in + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this return, a write that takes nothing would repeat for ever.
        if (n == 0) return ENOSPC;
        written += static_cast<size_t>(n);
    }
    return 0;
}

// 0xFFFFFFFF lies above INT_MAX and gives -1; the check comes before the cast so that no large
// handle is narrowed into some other descriptor.
int Os2FdOfHandle(unsigned long handle) {
    return handle <= static_cast<unsigned long>(INT_MAX) ? static_cast<int>(handle) : -1;
}
