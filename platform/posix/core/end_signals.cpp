// The end of a process by SIGINT, SIGTERM or SIGHUP; see end_signals.h. The handler only
// writes the signal's number into a pipe; a thread of its own then ends the related child
// sessions, holds the other threads off file work, runs the exit list, and ends the process
// by the same signal with its default action, so that the exit status tells how it ended.
// Signals that come while that goes on change nothing.
#define INCL_DOSPROCESS
#include <os2.h>

#include "end_signals.h"
#include "exit_list.h"
#include "must_complete.h"
#include "related_children.h"
#include "syscalls.h"
#include "trace.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

int gPipe[2] = {-1, -1};

// The handler and the waiter use the pipe directly: a signal handler must not wait on a held
// table, and no fault is worth making there.
void OnEndSignal(int signalNumber) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signalNumber);
    ssize_t ignored = ::write(gPipe[1], &number, 1); // never blocks: a full pipe has one already
    (void)ignored;
    errno = saved;
}

[[noreturn]] void EndBySignal(int signalNumber) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signalNumber, &defaults, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber); // only if the signal did not end the process
}

void *WaitForEndSignal(void *) {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    unsigned char number = 0;
    ssize_t n;
    while ((n = ::read(gPipe[0], &number, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) return nullptr;
    Os2WaitForMustCompleteSections(); // a step under way and its record finish together
    if (!Os2BeginProcessEnd()) return nullptr; // the normal end is under way and finishes
    Os2EndRelatedChildren();
    Os2RunExitList(TC_KILLPROCESS);
    TraceReportDropped();
    EndBySignal(number);
}

bool StartWaiter() {
    const Os2Syscalls &sys = Os2SyscallTable();
    if (sys.pipe(gPipe, O_CLOEXEC) != 0) return false;
    int flags = sys.fcntl(gPipe[1], F_GETFL, 0);
    pthread_t thread;
    if (flags < 0 || sys.fcntl(gPipe[1], F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::pthread_create(&thread, nullptr, WaitForEndSignal, nullptr) != 0) {
        sys.close(gPipe[0]);
        sys.close(gPipe[1]);
        return false;
    }
    ::pthread_detach(thread);
    return true;
}

void CatchAll() {
    if (!StartWaiter()) return; // the defaults stay: the process ends at once, as before
    for (int signalNumber : kEndSignals) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction caught {};
        caught.sa_handler = OnEndSignal;
        caught.sa_flags = SA_RESTART;
        sigemptyset(&caught.sa_mask);
        ::sigaction(signalNumber, &caught, nullptr);
    }
}

} // namespace

void Os2CatchEndSignals() {
    static std::once_flag once;
    std::call_once(once, CatchAll);
}
