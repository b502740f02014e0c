// Queue names held through flock on one file per name; see queue_names.h.
#include "queue_names.h"

#include "errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gDirMutex;
std::string gDir; // empty until first asked for

// $XDG_RUNTIME_DIR/os2-queues, or /tmp/os2-queues-UID where no runtime directory is set.
std::string RuntimeDirPath() {
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/os2-queues";
    return "/tmp/os2-queues-" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

// The directory must be ours alone: in a shared /tmp another user could otherwise plant the
// directory and hold or steal every name.
APIRET CheckOwnDirectory(const std::string &dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Os2ErrorFromErrno(errno);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return Os2ErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

APIRET RuntimeDir(std::string &dir) {
    std::lock_guard<std::mutex> lock(gDirMutex);
    if (gDir.empty()) gDir = RuntimeDirPath();
    dir = gDir;
    return CheckOwnDirectory(dir);
}

APIRET LockFilePath(const char *queueName, std::string &path) {
    std::string file = QueueNameFileName(queueName);
    if (file.empty()) return ERROR_QUE_INVALID_NAME;
    std::string dir;
    APIRET rc = RuntimeDir(dir);
    if (rc != NO_ERROR) return rc;
    path = dir + "/" + file;
    return NO_ERROR;
}

bool SameFile(int fd, const std::string &path) {
    struct stat byFd, byPath;
    if (::fstat(fd, &byFd) != 0 || ::lstat(path.c_str(), &byPath) != 0) return false;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

} // namespace

std::string QueueNameFileName(const char *queueName) {
    static const char hex[] = "0123456789ABCDEF";
    std::string file;
    if (queueName == nullptr || *queueName == '\0') return file;
    for (const char *p = queueName; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    if (file.size() > NAME_MAX) file.clear();
    return file;
}

APIRET QueueNameTake(const char *queueName, QueueNameLock &lock) {
    std::string path;
    APIRET rc = LockFilePath(queueName, path);
    if (rc != NO_ERROR) return rc;
    // A holder that lets go removes the file; a lock won on the removed file is no claim on
    // the name, so check that the path still names the locked file and try again if not.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return Os2ErrorFromErrno(errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? ERROR_QUE_DUPLICATE : Os2ErrorFromErrno(err);
        }
        if (SameFile(fd, path)) {
            lock.fd = fd;
            lock.path = path;
            return NO_ERROR;
        }
        ::close(fd);
    }
    return ERROR_QUE_DUPLICATE;
}

void QueueNameRelease(QueueNameLock &lock) {
    if (lock.fd < 0) return;
    ::unlink(lock.path.c_str());
    ::close(lock.fd);
    lock.fd = -1;
}

bool QueueNameHeld(const char *queueName) {
    std::string path;
    if (LockFilePath(queueName, path) != NO_ERROR) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void QueueNamesResetForTests() {
    std::lock_guard<std::mutex> lock(gDirMutex);
    gDir.clear();
}
