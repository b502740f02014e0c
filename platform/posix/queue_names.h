// System-wide queue names: one lock file per name in a per-user runtime directory. The
// kernel drops an flock when its process ends, however it ends, so a name is never left held.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

#include <string>

// The file name a queue name is kept under: lower-cased (names do not depend on case), with
// every byte other than a-z, 0-9, '_' and '-' written as %XX. Empty when the result does not
// fit in one file name.
std::string QueueNameFileName(const char *queueName);

// A name held by this process: the locked file.
struct QueueNameLock {
    int fd = -1; // close-on-exec, so that child programs never keep the name alive
    std::string path;
};

// Takes the name for this process. ERROR_QUE_DUPLICATE while any process holds it;
// ERROR_QUE_INVALID_NAME for a name that cannot be kept; ERROR_ACCESS_DENIED when the
// runtime directory is not the user's own.
APIRET QueueNameTake(const char *queueName, QueueNameLock &lock);

// Gives the name up: removes its file, then drops the lock.
void QueueNameRelease(QueueNameLock &lock);

// True when some process holds the name.
bool QueueNameHeld(const char *queueName);

// Forgets the runtime directory, so that the next call reads XDG_RUNTIME_DIR again. Tests only.
void QueueNamesResetForTests();
