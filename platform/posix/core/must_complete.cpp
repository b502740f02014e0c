// DosEnterMustComplete and DosExitMustComplete. A signal that ends the process waits until no
// thread is inside such a section (Os2WaitForMustCompleteSections), so that a step and the
// record of it, such as a directory made and the note that it is this run's, happen together
// for the exit list. A thread that would enter one once the end has begun goes no further,
// but for the one that runs the exit list: its routines may use sections as any code may.
#define INCL_DOSERRORS
#define INCL_DOSEXCEPTIONS
#include <os2.h>

#include "must_complete.h"
#include "syscalls.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex gMutex;
std::condition_variable gAllLeft;
int gThreadsInside = 0;
bool gEndWaiting = false;
thread_local ULONG tNesting = 0;

} // namespace

void Os2WaitForMustCompleteSections() {
    std::unique_lock<std::mutex> lock(gMutex);
    gEndWaiting = true;
    gAllLeft.wait(lock, [] { return gThreadsInside == 0; });
}

extern "C" {

APIRET APIENTRY DosEnterMustComplete(PULONG pulNesting) {
    if (tNesting == 0) {
        std::unique_lock<std::mutex> lock(gMutex);
        if (gEndWaiting && !Os2IsEndingThread()) {
            lock.unlock();
            Os2WaitForEver();
        }
        ++gThreadsInside;
    }
    ++tNesting;
    if (pulNesting != nullptr) *pulNesting = tNesting;
    return NO_ERROR;
}

APIRET APIENTRY DosExitMustComplete(PULONG pulNesting) {
    if (tNesting == 0) return ERROR_ALREADY_RESET;
    if (--tNesting == 0) {
        std::lock_guard<std::mutex> lock(gMutex);
        if (--gThreadsInside == 0) gAllLeft.notify_all();
    }
    if (pulNesting != nullptr) *pulNesting = tNesting;
    return NO_ERROR;
}

} // extern "C"
