// The system-call table of a process that has begun to end: other threads may still look, but
// whatever would create, write or remove a file, or start a program, waits for ever, so that
// the exit list runs on a file system nobody else changes any more.
#include "syscalls.h"

#include <atomic>
#include <unistd.h>

// Each entry is held below or is harmless once the end has begun: it reads, closes, flushes,
// locks, changes the working directory (the layer's host paths are absolute), waits for or
// signals, or makes a descriptor and no name on disk (a socket, a pipe). The count
// makes a new entry fail to build until it is sorted into one or the other.
static_assert(sizeof(Os2Syscalls) == 34 * sizeof(void (*)()), "a new Os2Syscalls entry: hold it here or not");

namespace {

std::atomic<bool> gHolding{false};
thread_local bool tEnding = false;
Os2Syscalls gHeld;

int HeldOpen(const char *, int, mode_t) { Os2WaitForEver(); }
ssize_t HeldWrite(int, const void *, size_t) { Os2WaitForEver(); }
int HeldFtruncate(int, off_t) { Os2WaitForEver(); }
int HeldPath(const char *) { Os2WaitForEver(); }
int HeldMkdir(const char *, mode_t) { Os2WaitForEver(); }
int HeldRename(const char *, const char *) { Os2WaitForEver(); }
int HeldFchmod(int, mode_t) { Os2WaitForEver(); }
int HeldChmod(const char *, mode_t) { Os2WaitForEver(); }
int HeldSpawn(pid_t *, const char *, char *const[], char *const[], bool) {
    Os2WaitForEver();
}

} // namespace

void Os2WaitForEver() {
    for (;;) ::pause();
}

bool Os2IsEndingThread() { return tEnding; }

Os2Syscalls *Os2HeldSyscalls() {
    return gHolding.load(std::memory_order_acquire) && !tEnding ? &gHeld : nullptr;
}

void Os2HoldOtherThreads() {
    if (gHolding.load(std::memory_order_acquire)) return;
    tEnding = true;
    gHeld = Os2SyscallTable();
    gHeld.open = HeldOpen;
    gHeld.write = HeldWrite;
    gHeld.ftruncate = HeldFtruncate;
    gHeld.unlink = HeldPath;
    gHeld.mkdir = HeldMkdir;
    gHeld.rmdir = HeldPath;
    gHeld.renameNoReplace = HeldRename;
    gHeld.rename = HeldRename;
    gHeld.fchmod = HeldFchmod;
    gHeld.chmodNoFollow = HeldChmod;
    gHeld.spawn = HeldSpawn; // a program the exit list would not know of
    gHolding.store(true, std::memory_order_release);
}
