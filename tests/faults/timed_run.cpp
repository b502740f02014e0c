// fork and exec with a pipe for standard error, polled until the child ends or time runs out.
#include "timed_run.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace vxfault {
namespace {

// Read from the monotonic clock, so a change of the system's time cannot move the deadline; 2 s
// and 345,678,901 ns give 2345.
long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The pointers borrow the strings' own storage, so the vector passed in must live unchanged until
// execve; the closing null ends the list for it.
std::vector<char *> Pointers(const std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (const std::string &s : strings) out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// The sanitizers' settings go along with an environment given whole, so that a sanitized
// child behaves as the test program was told to (no sleep at exit, suppressions).
std::vector<std::string> WithSanitizerOptions(std::vector<std::string> env) {
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char *value = getenv(name);
        std::string prefix = std::string(name) + "=";
        bool given = false;
        // The "=" in the prefix makes the whole name match, and an entry the caller gave wins,
        // even an empty one.
        for (const std::string &e : env) given = given || e.compare(0, prefix.size(), prefix) == 0;
        if (value != nullptr && !given) env.push_back(prefix + value);
    }
    return env;
}

} // namespace

TimedRun RunWithTimeout(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                        const std::string &cwd, int seconds) {
    TimedRun run;
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return run;
    std::vector<std::string> fullEnv = WithSanitizerOptions(env);
    // Built before the fork, so the child need not allocate between fork and execve.
    std::vector<char *> args = Pointers(argv), envp = Pointers(fullEnv);
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        // The copy made by dup2 lacks close-on-exec, so descriptor 2 survives execve while both
        // pipe ends close.
        dup2(errPipe[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, the read below could never see end of file.
    close(errPipe[1]);
    long long deadline = NowMs() + seconds * 1000LL;
    // After a failed fork the loop is skipped and exitCode stays -1.
    bool open = pid > 0;
    while (open) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {errPipe[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(errPipe[0], buffer, sizeof buffer);
        if (n <= 0) open = false;
        else run.err.append(buffer, size_t(n));
    }
    close(errPipe[0]);
    int status = 0;
    // This also collects a killed child: SIGKILL gives 128 + 9 = 137, beside timedOut.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace vxfault
