// The lock file of a private unpack directory: the run that made the directory holds a lock on
// it for as long as it runs, so that a later run can tell a directory left by a run that was
// killed (its lock free) from one in use.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

extern const char DIR_LOCK_NAME[]; // "VXSFX.LCK"

// Makes dir's lock file and takes its lock; the handle is the run's and is inherited by the
// installer, so that the lock holds as long as either lives. The lock file appears under its name only once it is locked, so that no
// other run ever finds it free. Returns 0, or the code of the failed step; then nothing is
// left in dir.
ULONG TakeDirLock(PCSZ dir, HFILE *lock);

// Takes the lock of a directory another run made. 0 means that run has ended: the lock file
// exists, is the user's own in a directory of the user's own, and nobody holds it. Any other
// result (no lock file, another user's, held) leaves *lock unset.
ULONG TakeStaleDirLock(PCSZ dir, HFILE *lock);
