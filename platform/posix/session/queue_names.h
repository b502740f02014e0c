// System-wide queue names, one user's at a time: a name is held as an abstract Unix socket
// name that carries the effective user id. Every process of one user meets the same names,
// whatever its environment (XDG_RUNTIME_DIR, TMPDIR); processes of two users never meet. The
// kernel frees a name when its socket is closed, and so when its process ends, however it ends.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

#include <string>

// The name as it is kept: ASCII letters lower-cased (names do not depend on case), other bytes
// as they are. Empty for an empty name or one longer than kQueueNameKeyLimit.
std::string QueueNameKey(const char *queueName);

// Longest key that fits a socket name beside the prefix and any user id.
constexpr size_t kQueueNameKeyLimit = 86;

// A name held by this process: its socket.
struct QueueNameLock {
    int fd = -1; // close-on-exec, so that child programs never keep the name alive
};

// Takes the name for this process. ERROR_QUE_DUPLICATE while any process of this user holds
// it; ERROR_QUE_INVALID_NAME for a name that cannot be kept.
APIRET QueueNameTake(const char *queueName, QueueNameLock &lock);

// Gives the name up.
void QueueNameRelease(QueueNameLock &lock);

// True when some process of this user holds the name.
bool QueueNameHeld(const char *queueName);
