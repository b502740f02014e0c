// openat2 where the kernel has it, a walk of the components with O_NOFOLLOW where it has not.
#include "beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vxa {

namespace {

std::vector<std::string> Components(const std::string &path) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// Closes fd unless it is the caller's own, keeping errno.
void Release(int fd, int callers) {
    if (fd == callers) return;
    int saved = errno;
    close(fd);
    errno = saved;
}

// O_NOFOLLOW with O_DIRECTORY meets a link as ENOTDIR; it is ELOOP for our callers.
void NameLinks(int dirfd, const std::string &name) {
    struct stat st;
    if (errno == ENOTDIR && fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
}

int WalkOpen(int dirfd, const std::string &path, int flags, mode_t mode) {
    std::vector<std::string> parts = Components(path);
    if (parts.empty()) return openat(dirfd, ".", flags | O_CLOEXEC, mode);
    int current = dirfd;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        int next = openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) NameLinks(current, parts[i]);
        Release(current, dirfd);
        if (next < 0) return -1;
        current = next;
    }
    int fd = openat(current, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) NameLinks(current, parts.back());
    Release(current, dirfd);
    return fd;
}

std::string Joined(const std::string &path) {
    std::string joined;
    for (const std::string &part : Components(path)) joined += (joined.empty() ? "" : "/") + part;
    return joined.empty() ? "." : joined;
}

long Openat2(int dirfd, const std::string &path, int flags, mode_t mode) {
    struct open_how how;
    memset(&how, 0, sizeof how);
    // No O_NOFOLLOW: with it openat2 would hand back an O_PATH descriptor of a trailing link
    // instead of refusing it.
    how.flags = (unsigned long long)(flags | O_CLOEXEC);
    if (flags & (O_CREAT | O_TMPFILE)) how.mode = mode; // openat2 refuses a mode it would not use
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    int tries = 0;
    do // EAGAIN: a rename raced the lookup
        fd = syscall(SYS_openat2, dirfd, Joined(path).c_str(), &how, sizeof how);
    while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 100);
    return fd;
}

// Whether openat2 serves here: decided once. VXA_NO_OPENAT2=1 is a test switch that makes
// vxa walk the components as it does where the kernel has no openat2 (ENOSYS) or a seccomp
// filter refuses it (EPERM, or ENOSYS). Workers open files too: the first caller decides for all.
bool UseOpenat2(int dirfd) {
    static const bool usable = [dirfd] {
        const char *off = getenv("VXA_NO_OPENAT2");
        if (off && strcmp(off, "1") == 0) return false;
        long fd = Openat2(dirfd, ".", O_PATH | O_DIRECTORY, 0);
        if (fd >= 0) close(int(fd));
        return fd >= 0;
    }();
    return usable;
}

} // namespace

int OpenBeneath(int dirfd, const std::string &path, int flags, mode_t mode) {
    if (UseOpenat2(dirfd)) return int(Openat2(dirfd, path, flags, mode));
    return WalkOpen(dirfd, path, flags, mode);
}

int MakeDirectoriesBeneath(int dirfd, const std::string &path, mode_t mode) {
    int whole = OpenBeneath(dirfd, path, O_PATH | O_DIRECTORY);
    if (whole >= 0 || errno != ENOENT) return whole;
    int current = dirfd;
    for (const std::string &part : Components(path)) {
        int next = OpenBeneath(current, part, O_PATH | O_DIRECTORY);
        if (next < 0 && errno == ENOENT) {
            // EEXIST: made meanwhile, or a link that the next open refuses
            if (mkdirat(current, part.c_str(), mode) == 0 || errno == EEXIST)
                next = OpenBeneath(current, part, O_PATH | O_DIRECTORY);
        }
        Release(current, dirfd);
        if (next < 0) return -1;
        current = next;
    }
    return current == dirfd ? fcntl(dirfd, F_DUPFD_CLOEXEC, 0) : current;
}

} // namespace vxa
