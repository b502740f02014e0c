// See child_process.h.
#include "child_process.h"

#include "testsupport/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a child with vxtest::Spawn and serves both of its output pipes from one thread, with
// deadlines. ReadLine and Wait loop over ReadSome, which collects into out_ and err_ and closes a
// stream at its end. Wait or Kill reaps the child once and sets pid_ to -1; from then on Wait
// gives the stored exit code.
extern char **environ;

namespace x11test {
namespace {

using Clock = std::chrono::steady_clock;

// Never below 0, because poll takes a negative timeout as forever.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The -1 makes a second call harmless, and poll skips negative descriptors.
void CloseFd(int *fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

} // namespace

ChildProcess::~ChildProcess() {
    Kill();
    CloseFd(&in_);
    CloseFd(&outFd_);
    CloseFd(&errFd_);
}

bool ChildProcess::Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                         const std::vector<std::string> &unset, const std::string &cwd) {
    vxtest::SpawnedChild child;
    bool started = vxtest::Spawn(argv, env, unset, cwd, &child);
    pid_ = child.pid;
    in_ = child.in;
    outFd_ = child.out;
    errFd_ = child.err;
    return started;
}

// Reads what either stream has within timeoutMs; false when both are at their end.
bool ChildProcess::ReadSome(int timeoutMs) {
    struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    int ready = ::poll(fds, 2, timeoutMs);
    // A timeout or an interrupted poll is not the end of the streams, so the caller may try again.
    if (ready <= 0) return ready == 0 || errno == EINTR;
    int *fd[2] = {&outFd_, &errFd_};
    std::string *sink[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // Not limited to POLLIN: a hangup must reach read as well, which then reports the end.
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = ::read(*fd[i], buffer, sizeof buffer);
        if (n > 0) sink[i]->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) CloseFd(fd[i]);
    }
    return true;
}

bool ChildProcess::ReadLine(std::string *line, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Text is never removed from out_, only lineStart_ moves: with "ab\ncd\n" the first call
        // returns "ab" and sets it to 3, the next returns "cd".
        size_t end = out_.find('\n', lineStart_);
        if (end != std::string::npos) {
            *line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return true;
        }
        if (outFd_ < 0 || MsLeft(deadline) == 0) return false;
        if (!ReadSome(MsLeft(deadline))) return false;
    }
}

bool ChildProcess::WriteStdin(const std::string &data) {
    if (in_ < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        // A pipe may take only part of the data, so the rest is sent from where it stopped.
        ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) return exitCode_;
    // Gives the child the end of its input; one that reads until then would otherwise last until
    // the timeout.
    CloseFd(&in_);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // Does not block, so that the loop can go on reading the pipes and watching the deadline.
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // What is left in the pipes; a grandchild may hold them open, so not for long.
            for (int i = 0; i < 50 && (outFd_ >= 0 || errFd_ >= 0); ++i) ReadSome(20);
            pid_ = -1;
            // A child killed by signal 9 gives 128 + 9 = 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (MsLeft(deadline) == 0) {
            Kill();
            return -1;
        }
        // Keeps the pipes drained so that the child never blocks on a full one.
        if (!ReadSome(std::min(50, MsLeft(deadline)))) ::usleep(20000);
    }
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waits without a deadline, as SIGKILL cannot be caught or ignored; only an interrupted wait
    // is repeated.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exitCode_ = -1;
}

} // namespace x11test
