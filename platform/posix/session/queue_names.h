// System-wide queue names, one user's at a time: a name is a file in a directory of the user's
// own that nobody else may write to or enter, held by an open-file-description lock. Every
// process of one user meets the same names, whatever its environment (XDG_RUNTIME_DIR,
// TMPDIR); processes of two users never meet, and nothing another user creates anywhere can
// take, block or reveal a name. The kernel lets go of a lock when its holder ends, however it
// ends.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

#include <string>

// The name as it is kept: ASCII letters lower-cased (names do not depend on case), other bytes
// as they are. Empty for an empty name or one longer than kQueueNameKeyLimit.
std::string QueueNameKey(const char *queueName);

// Longest name kept; its file name, with each byte written out, stays within a component.
constexpr size_t kQueueNameKeyLimit = 86;

// The directory that holds the user's names, made with bits 0700 in the first of these that
// the user may trust: /run (root) or /run/user/UID (others) as "os2-queues", else the home
// directory of the user's password entry as ".os2-queues", else /tmp as "os2-queues-UID".
// Trusted: a real directory that is the user's own (root's /run, root's sticky /tmp) and that
// nobody else may write to (sticky /tmp aside), below directories of root or the user that
// nobody else may write to unless sticky. Only in /tmp, for a user with neither a runtime
// directory nor a home, can another user make the directory first. ERROR_ACCESS_DENIED when
// none will do.
APIRET QueueNamesDirectory(std::string &dir);

// A name held by this process: its locked file.
struct QueueNameLock {
    int fd = -1; // close-on-exec, so that child programs never keep the name alive
    std::string path;
};

// Takes the name for this process. ERROR_QUE_DUPLICATE while any process of this user holds
// it; ERROR_QUE_INVALID_NAME for a name that cannot be kept.
APIRET QueueNameTake(const char *queueName, QueueNameLock &lock);

// Gives the name up, and removes its file.
void QueueNameRelease(QueueNameLock &lock);

// True when some process of this user holds the name, or when that cannot be told.
bool QueueNameHeld(const char *queueName);
