// Preloaded (LD_PRELOAD) into the real stub by the disk-full sweep: the k-th write to a regular
// file below one directory fails with ENOSPC, as on a full disk; every other write goes through.
//   VXFAULT_DISK_FULL_AT     k, counted from 1
//   VXFAULT_DISK_FULL_UNDER  host directory, ending in a slash
//   VXFAULT_DISK_FULL_LOG    file that gets the path of the failed write when it happens
#include <atomic>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

typedef ssize_t (*WriteFn)(int, const void *, size_t);

std::atomic<long> gCounted{0};

WriteFn RealWrite() {
    static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return real;
}

// True when fd is a regular file below under; its path goes to path.
bool IsWatched(int fd, const char *under, char *path, size_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return strncmp(path, under, strlen(under)) == 0;
}

void Log(const char *path) {
    const char *log = getenv("VXFAULT_DISK_FULL_LOG");
    if (!log) return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    RealWrite()(fd, path, strlen(path));
    RealWrite()(fd, "\n", 1);
    close(fd);
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
    const char *at = getenv("VXFAULT_DISK_FULL_AT");
    const char *under = getenv("VXFAULT_DISK_FULL_UNDER");
    char path[4096];
    if (at && under && IsWatched(fd, under, path, sizeof path) && ++gCounted == atol(at)) {
        Log(path);
        errno = ENOSPC;
        return -1;
    }
    return RealWrite()(fd, buffer, count);
}
