// Queue names held as locked files in a directory of the user's own; see queue_names.h.
//
// The abstract socket namespace, which has no permissions, would let any user bind a name
// first and so block another user's queue; a name in a shared directory (/tmp) could be
// planted the same way. Only a directory that nobody else may write to is safe from that.
#define INCL_DOSFILEMGR // for layer_rules.h
#include "queue_names.h"

#include "errors.h"
#include "layer_rules.h"
#include "syscalls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

const char kNamesDirName[] = "os2-queues";
constexpr mode_t kPrivateBits = 0700;
// A file found unlinked after its lock was had belonged to a holder that was letting go;
// the next one is the current file. Only the user's own processes can cause that.
constexpr int kTakeAttempts = 16;

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One directory of the path to the names: a real directory of root or the user, writable by
// nobody else unless sticky (then nobody else may rename what the user made in it).
bool TrustedOnTheWay(const std::string &dir, uid_t user) {
    struct stat st;
    if (Os2SyscallTable().lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != user) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// base, with its links resolved, when every directory of it is trusted and base itself is
// owner's and writable by nobody else (shared: root's and sticky will do).
bool UsableBase(const std::string &base, uid_t owner, bool shared, uid_t user, std::string &real) {
    char buffer[PATH_MAX];
    if (base.empty() || base[0] != '/' || ::realpath(base.c_str(), buffer) == nullptr) return false;
    real = buffer;
    struct stat st;
    if (Os2SyscallTable().lstat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner) return false;
    bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersMayWrite && !(shared && (st.st_mode & S_ISVTX) != 0)) return false;
    for (size_t slash = real.rfind('/'); slash != std::string::npos && slash > 0; slash = real.rfind('/', slash - 1)) {
        if (!TrustedOnTheWay(real.substr(0, slash), user)) return false;
    }
    return TrustedOnTheWay("/", user);
}

std::string HomeOf(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry, *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return "";
    return found->pw_dir;
}

struct Base {
    std::string path;
    uid_t owner;
    std::string names; // the names directory's name in it
    bool shared;       // others may write to it: sticky, then
};

// In order; a base that is not usable is passed over. The environment plays no part, so
// that every process of the user settles on the same one. The last, /tmp, is for users with
// neither a runtime directory nor a home (as "nobody"): there another user could make the
// name first, and the user then has no queues.
std::vector<Base> Bases(uid_t user) {
    std::string uid = std::to_string(static_cast<unsigned long>(user));
    std::vector<Base> bases;
    if (user == 0) bases.push_back({"/run", 0, kNamesDirName, false});
    else bases.push_back({"/run/user/" + uid, user, kNamesDirName, false});
    bases.push_back({HomeOf(user), user, std::string(".") + kNamesDirName, false});
    bases.push_back({"/tmp", 0, std::string(kNamesDirName) + "-" + uid, true});
    return bases;
}

// The names directory in base: made when missing, then taken only if it is the user's and
// private.
bool NamesIn(const std::string &base, const std::string &name, uid_t user, std::string &dir) {
    const Os2Syscalls &sys = Os2SyscallTable();
    std::string names = base + (base == "/" ? "" : "/") + name;
    if (sys.mkdir(names.c_str(), kPrivateBits) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (sys.lstat(names.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user ||
        (st.st_mode & 0777) != kPrivateBits)
        return false;
    dir = names;
    return true;
}

// The file name of a key: bytes other than lower-case letters, digits, '.', '_' and '-' as
// "%XX", so that no key means a path.
std::string FileNameOf(const std::string &key) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (char c : key) {
        unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' || b == '-') {
            name += c;
        } else {
            name += '%';
            name += kHex[b >> 4];
            name += kHex[b & 15];
        }
    }
    return name;
}

APIRET NamePath(const char *queueName, std::string &path) {
    std::string key = QueueNameKey(queueName);
    if (key.empty()) return ERROR_QUE_INVALID_NAME;
    std::string dir;
    APIRET rc = QueueNamesDirectory(dir);
    if (rc != NO_ERROR) return rc;
    path = dir + "/" + FileNameOf(key);
    return NO_ERROR;
}

int LockWhole(int fd, int command, struct flock &record) {
    record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    return Os2SyscallTable().lockRecord(fd, command, &record);
}

// The locked file is still the one under the name: its holder may have let go (and removed
// it) between our open and our lock.
bool StillNamed(int fd, const std::string &path) {
    const Os2Syscalls &sys = Os2SyscallTable();
    struct stat open, named;
    return sys.fstat(fd, &open) == 0 && sys.lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           SameFile(open, named);
}

} // namespace

std::string QueueNameKey(const char *queueName) {
    std::string key;
    if (queueName == nullptr) return key;
    for (const char *p = queueName; *p != '\0'; ++p) key += Os2FoldCase(*p);
    if (key.size() > kQueueNameKeyLimit) key.clear();
    return key;
}

APIRET QueueNamesDirectory(std::string &dir) {
    uid_t user = ::geteuid();
    for (const Base &base : Bases(user)) {
        std::string real;
        if (UsableBase(base.path, base.owner, base.shared, user, real) && NamesIn(real, base.names, user, dir))
            return NO_ERROR;
    }
    return ERROR_ACCESS_DENIED;
}

APIRET QueueNameTake(const char *queueName, QueueNameLock &lock) {
    std::string path;
    APIRET rc = NamePath(queueName, path);
    if (rc != NO_ERROR) return rc;
    const Os2Syscalls &sys = Os2SyscallTable();
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        int fd = sys.open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return Os2ErrorFromErrno(errno);
        struct flock record;
        if (LockWhole(fd, F_OFD_SETLK, record) != 0) {
            int err = errno;
            sys.close(fd);
            return err == EAGAIN || err == EACCES ? ERROR_QUE_DUPLICATE : Os2ErrorFromErrno(err);
        }
        if (StillNamed(fd, path)) {
            lock.fd = fd;
            lock.path = path;
            return NO_ERROR;
        }
        sys.close(fd);
    }
    return ERROR_QUE_DUPLICATE;
}

// The name goes before the lock: a process that opened the file meanwhile and gets the lock
// after us finds it unnamed and tries again with a new one.
void QueueNameRelease(QueueNameLock &lock) {
    if (lock.fd < 0) return;
    const Os2Syscalls &sys = Os2SyscallTable();
    sys.unlink(lock.path.c_str());
    sys.close(lock.fd);
    lock.fd = -1;
    lock.path.clear();
}

// Asks whether the lock could be had, without taking it even for a moment.
bool QueueNameHeld(const char *queueName) {
    std::string path;
    if (NamePath(queueName, path) != NO_ERROR) return false;
    const Os2Syscalls &sys = Os2SyscallTable();
    int fd = sys.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return errno != ENOENT;
    struct flock record;
    bool held = LockWhole(fd, F_OFD_GETLK, record) != 0 || record.l_type != F_UNLCK;
    sys.close(fd);
    return held;
}
