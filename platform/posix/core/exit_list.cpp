// DosExitList and the end of the process; see exit_list.h. Routines run in the order of their
// order byte (bits 8 to 15 of the code, 0 first), those of one order the last added first.
// The first EXLST_ADD arranges their run at the normal end of the process (also after exit()
// from any thread) and when SIGINT, SIGTERM or SIGHUP ends it.
#define INCL_DOSPROCESS
#define INCL_DOSERRORS
#include <os2.h>

#include "end_signals.h"
#include "exit_list.h"
#include "syscalls.h"
#include "trace.h"

#include <cstdlib>
#include <mutex>

namespace {

constexpr ULONG kActionMask = 0xFF;
constexpr ULONG kOrderShift = 8;
constexpr ULONG kOrderMask = 0xFF;
constexpr int kMaxRoutines = 64;

struct Routine {
    PFNEXITLIST routine;
    ULONG order;
};

// Plain arrays: nothing here is destroyed before the routines have run at exit.
std::mutex gMutex;
Routine gRoutines[kMaxRoutines]; // in the order they were added
int gCount = 0;
bool gArranged = false;
bool gListRun = false;
bool gEndBegun = false;
thread_local bool tRunningList = false;

int IndexOf(PFNEXITLIST routine) {
    for (int i = 0; i < gCount; ++i) {
        if (gRoutines[i].routine == routine) return i;
    }
    return -1;
}

void RemoveAt(int index) {
    for (int i = index; i + 1 < gCount; ++i) gRoutines[i] = gRoutines[i + 1];
    --gCount;
}

// The normal end: exit() or the return from main, on whichever thread. When a signal's end is
// already under way, that one finishes the process.
void RunAtExit() {
    if (!Os2BeginProcessEnd()) {
        if (tRunningList) return; // a routine called exit(): the list is being run already
        Os2WaitForEver();
    }
    Os2RunExitList(TC_EXIT);
}

APIRET Add(PFNEXITLIST routine, ULONG order) {
    std::lock_guard<std::mutex> lock(gMutex);
    int known = IndexOf(routine);
    if (known >= 0) RemoveAt(known); // in the list once, at its new order
    else if (gCount == kMaxRoutines) return ERROR_NOT_ENOUGH_MEMORY;
    gRoutines[gCount++] = Routine{routine, order};
    if (!gArranged) {
        gArranged = true;
        std::atexit(RunAtExit);
        Os2CatchEndSignals();
    }
    return NO_ERROR;
}

APIRET Remove(PFNEXITLIST routine) {
    std::lock_guard<std::mutex> lock(gMutex);
    int known = IndexOf(routine);
    if (known < 0) return ERROR_INVALID_FUNCTION;
    RemoveAt(known);
    return NO_ERROR;
}

} // namespace

bool Os2BeginProcessEnd() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gEndBegun) return false;
        gEndBegun = true;
    }
    // A thread must never be held while others wait on it. The trace file is opened once, on
    // the first line, by a thread the others wait for: it is opened now, before any is held.
    TraceEnabled();
    Os2HoldOtherThreads();
    return true;
}

void Os2RunExitList(ULONG reason) {
    Routine order[kMaxRoutines];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gListRun) return;
        gListRun = true;
        // Stable by order, later additions of one order first.
        for (int i = gCount - 1; i >= 0; --i) {
            int at = count++;
            while (at > 0 && order[at - 1].order > gRoutines[i].order) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = gRoutines[i];
        }
    }
    tRunningList = true;
    for (int i = 0; i < count; ++i) order[i].routine(reason);
    tRunningList = false;
}

extern "C" {

APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn) {
    ULONG action = ordercode & kActionMask;
    ULONG order = (ordercode >> kOrderShift) & kOrderMask;
    if ((ordercode >> 16) != 0) return ERROR_INVALID_DATA;
    switch (action) {
    case EXLST_ADD: return pfn == nullptr ? ERROR_INVALID_PARAMETER : Add(pfn, order);
    case EXLST_REMOVE: return pfn == nullptr ? ERROR_INVALID_PARAMETER : Remove(pfn);
    // A routine ends by this call; the next one then runs.
    case EXLST_EXIT: return tRunningList ? NO_ERROR : ERROR_INVALID_FUNCTION;
    default: return ERROR_INVALID_DATA;
    }
}

} // extern "C"
