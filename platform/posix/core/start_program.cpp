// Starting a program: fork and exec, for what posix_spawn cannot do, a child that ends with
// the thread that started it.
#include "syscalls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Between fork and exec only async-signal-safe calls: the other threads' locks stay taken in
// the child.
[[noreturn]] void BecomeProgram(const char *path, char *const argv[], char *const envp[], bool endsWithStarter,
                                pid_t parent, int report) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) ::sigaction(signalNumber, &defaults, nullptr);
    int err = 0;
    // The parent may have ended before the request: then its death was already signalled.
    if (endsWithStarter && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) err = ECHILD;
    if (err == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(path, argv, envp);
        err = errno;
    }
    ssize_t ignored = ::write(report, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

} // namespace

int Os2StartProgram(pid_t *pid, const char *path, char *const argv[], char *const envp[], bool endsWithStarter) {
    int report[2]; // the child's exec error, if any; closed by a successful exec
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t parent = ::getpid();
    // No handler of this process may run in the child before the signals are back at their
    // defaults.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t child = ::fork();
    if (child == 0) BecomeProgram(path, argv, envp, endsWithStarter, parent, report[1]);
    int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return forkError;
    }
    int err = 0;
    ssize_t got;
    while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof err)) {
        *pid = child;
        return 0;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err;
}
