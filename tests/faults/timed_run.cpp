// fork and exec with a pipe for standard error, polled until the child ends or time runs out.
#include "timed_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace vxfault {
namespace {

long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::vector<char *> Pointers(const std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (const std::string &s : strings) out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

TimedRun RunWithTimeout(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                        const std::string &cwd, int seconds) {
    TimedRun run;
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return run;
    std::vector<char *> args = Pointers(argv), envp = Pointers(env);
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(errPipe[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(errPipe[1]);
    long long deadline = NowMs() + seconds * 1000LL;
    bool open = pid > 0;
    while (open) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {errPipe[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(errPipe[0], buffer, sizeof buffer);
        if (n <= 0) open = false;
        else run.err.append(buffer, size_t(n));
    }
    close(errPipe[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace vxfault
