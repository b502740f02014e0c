// The user profile on disk: its location, whole-file reads, and the locked atomic rewrite.
#include "profile.h"

#include "fdio.h"
#include "layer_rules.h"
#include "open_file.h"
#include "start_dir.h"
#include "syscalls.h"
#include "terminal_text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>

namespace os2profile {
namespace {

std::mutex gPathMutex;
bool gPathKnown = false;
std::string gPath;

std::string NonEmptyEnv(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string PathFromEnvironment() {
    std::string explicitPath = NonEmptyEnv("OS2_USER_INI");
    if (!explicitPath.empty()) return Os2PathFromStart(explicitPath);
    std::string config = NonEmptyEnv("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') { // relative values are to be ignored
        std::string home = NonEmptyEnv("HOME");
        if (home.empty()) return "";
        config = home + "/.config";
    }
    return config + "/os2/OS2.INI";
}

// Once per process: the lookups then behave as for a profile without entries, and a user who
// set the profile should learn why.
void SayUnreadable(const std::string &path, const std::string &why) {
    static std::once_flag said;
    std::call_once(said, [&] {
        std::fprintf(stderr, "os2: the user profile %s %s; it reads as empty and is not written\n",
                     Os2TerminalText(path).c_str(), why.c_str());
    });
}

std::string ReadError(int err) { return std::string("cannot be read (") + std::strerror(err) + ")"; }

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p, new directories private to the user as configuration directories are.
bool MakeDirectories(const std::string &dir) {
    const Os2Syscalls &sys = Os2SyscallTable();
    struct stat st;
    if (sys.stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = DirectoryOf(dir);
    if (parent != dir && !MakeDirectories(parent)) return false;
    return sys.mkdir(dir.c_str(), kNewDirMode) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string &data) {
    size_t written = 0;
    return Os2WriteAll(fd, data.data(), data.size(), written) == 0;
}

// The old file's permission bits carry over; a new profile is private.
mode_t ModeFor(const std::string &path) {
    struct stat st;
    if (Os2SyscallTable().stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    return kNewFileMode;
}

void SyncDirectory(const std::string &dir) {
    const Os2Syscalls &sys = Os2SyscallTable();
    int fd = sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    sys.fsync(fd);
    sys.close(fd);
}

// Writes text to "<path>.new" and renames it over path. Only the lock holder uses that name,
// so a file left there by a writer that died is stale and is replaced.
bool ReplaceFile(const std::string &path, const std::string &text) {
    const Os2Syscalls &sys = Os2SyscallTable();
    std::string temp = path + ".new";
    sys.unlink(temp.c_str());
    mode_t mode = ModeFor(path);
    int fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = sys.fchmod(fd, mode) == 0 && WriteAll(fd, text) && sys.fsync(fd) == 0;
    ok = sys.close(fd) == 0 && ok;
    ok = ok && sys.rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        sys.unlink(temp.c_str());
        return false;
    }
    SyncDirectory(DirectoryOf(path));
    return true;
}

// How long a rewrite waits for another process's lock on the profile, and how often it looks.
constexpr unsigned kDefaultLockWaitMs = 10000;
constexpr long kLockRetryNanoseconds = 10 * 1000 * 1000;
std::atomic<unsigned> gLockWaitMs{kDefaultLockWaitMs};

long long MillisecondsSince(const struct timespec &start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

void SayLocked(const std::string &path, unsigned waitedMs) {
    std::fprintf(stderr, "os2: the user profile %s stayed locked by another process (%s.lock) for %u s; it is not "
                         "written\n",
                 path.c_str(), path.c_str(), (waitedMs + 999) / 1000);
}

// The lock's descriptor, or -1. A lock held by another process is waited for a bounded time.
int LockProfile(const std::string &path) {
    const Os2Syscalls &sys = Os2SyscallTable();
    std::string lockPath = path + ".lock";
    int fd = sys.open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return -1;
    unsigned bound = gLockWaitMs.load();
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (sys.flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || MillisecondsSince(start) >= static_cast<long long>(bound)) break;
        struct timespec pause = {0, kLockRetryNanoseconds};
        nanosleep(&pause, nullptr);
    }
    int err = errno;
    sys.close(fd);
    if (err == EWOULDBLOCK) SayLocked(path, bound);
    return -1;
}

} // namespace

std::string ProfilePath() {
    std::lock_guard<std::mutex> lock(gPathMutex);
    if (!gPathKnown) {
        gPath = PathFromEnvironment();
        gPathKnown = true;
    }
    return gPath;
}

bool ReadProfile(const std::string &path, std::string &text) {
    text.clear();
    int fd = Os2OpenRegular(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        SayUnreadable(path, errno == EACCES ? "is not a regular file or may not be read" : ReadError(errno));
        return false;
    }
    char buffer[65536];
    ssize_t n;
    const Os2Syscalls &sys = Os2SyscallTable();
    while ((n = sys.read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (text.size() + static_cast<size_t>(n) > kProfileSizeLimit) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    sys.close(fd);
    if (n == 0) return true;
    SayUnreadable(path, n > 0 ? "is larger than 16 MiB, so it is taken as damaged" : ReadError(errno));
    text.clear();
    return false;
}

bool UpdateProfile(const std::string &path, const ProfileEdit &edit) {
    // Refused before its lock file is made beside it: "/dev/zero.lock" would be one.
    struct stat st;
    if (Os2SyscallTable().stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    if (!MakeDirectories(DirectoryOf(path))) return false;
    int lockFd = LockProfile(path);
    if (lockFd < 0) return false;
    std::string oldText;
    bool ok = ReadProfile(path, oldText);
    if (ok) {
        bool changed = false;
        std::string newText = ApplyEdit(oldText, edit, changed);
        ok = !changed || ReplaceFile(path, newText);
    }
    Os2SyscallTable().close(lockFd); // releases the lock
    return ok;
}

} // namespace os2profile

void Os2ResetProfileForTests() {
    std::lock_guard<std::mutex> lock(os2profile::gPathMutex);
    os2profile::gPathKnown = false;
    os2profile::gPath.clear();
    os2profile::gLockWaitMs = os2profile::kDefaultLockWaitMs;
}

void Os2SetProfileLockWaitForTests(unsigned milliseconds) { os2profile::gLockWaitMs = milliseconds; }
