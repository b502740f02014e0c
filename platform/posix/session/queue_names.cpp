// Queue names held as abstract Unix socket names; see queue_names.h.
#define INCL_DOSFILEMGR // for layer_rules.h
#include "queue_names.h"

#include "errors.h"
#include "layer_rules.h"
#include "syscalls.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// "\0os2-queue/UID/KEY": the leading zero byte puts it in the abstract namespace, where no
// file is made and nothing is left behind.
bool SocketAddress(const char *queueName, sockaddr_un &address, socklen_t &length) {
    std::string key = QueueNameKey(queueName);
    if (key.empty()) return false;
    std::string name = "os2-queue/" + std::to_string(static_cast<unsigned long>(::geteuid())) + "/" + key;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

int NewSocket() { return Os2SyscallTable().socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

} // namespace

std::string QueueNameKey(const char *queueName) {
    std::string key;
    if (queueName == nullptr) return key;
    for (const char *p = queueName; *p != '\0'; ++p) key += Os2FoldCase(*p);
    if (key.size() > kQueueNameKeyLimit) key.clear();
    return key;
}

APIRET QueueNameTake(const char *queueName, QueueNameLock &lock) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!SocketAddress(queueName, address, length)) return ERROR_QUE_INVALID_NAME;
    int fd = NewSocket();
    if (fd < 0) return Os2ErrorFromErrno(errno);
    const Os2Syscalls &sys = Os2SyscallTable();
    if (sys.bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        int err = errno;
        sys.close(fd);
        return err == EADDRINUSE ? ERROR_QUE_DUPLICATE : Os2ErrorFromErrno(err);
    }
    lock.fd = fd;
    return NO_ERROR;
}

void QueueNameRelease(QueueNameLock &lock) {
    if (lock.fd < 0) return;
    Os2SyscallTable().close(lock.fd);
    lock.fd = -1;
}

// A datagram socket may connect to any bound one: connecting asks whether the name is bound,
// without taking it even for a moment.
bool QueueNameHeld(const char *queueName) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!SocketAddress(queueName, address, length)) return false;
    int fd = NewSocket();
    if (fd < 0) return false;
    const Os2Syscalls &sys = Os2SyscallTable();
    bool held = sys.connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 || errno != ECONNREFUSED;
    sys.close(fd);
    return held;
}
