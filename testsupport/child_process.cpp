// fork and exec with each stream where the options put it; the parent's ends are polled until
// the child ends, its output ends or the time runs out. See child_process.h.
#include "testsupport/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process, feeds its input, gathers its output and waits for it within a time
// limit. Start opens the stream ends, forks and keeps the parent's ends in fds_, where -1 means
// closed. Pump does one round of poll and moves bytes between those ends and the buffers; ReadLine
// and Wait call it in loops against a deadline. A pid_ of zero or less means that no child is left
// to wait for, which Reap and Kill establish. One object serves one child at a time, and a new
// Start ends the previous one.
extern char **environ;

namespace vxtest {
namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0 and not a negative number, which poll would take as waiting without
// limit.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// A write to the child's input that finds its reader gone fails with EPIPE instead of ending
// this process by SIGPIPE, which would leave the child and the test's scratch behind.
ssize_t WriteToChild(int fd, const char *data, size_t size) {
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // A SIGPIPE raised by write goes to the writing thread, so blocking it in this thread is
    // enough to keep it pending.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EPIPE) {
        const timespec noWait = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait); // the pending SIGPIPE, taken before unblocking
        // sigtimedwait may have changed errno, and the caller looks at it.
        errno = EPIPE;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

// Storing -1 makes a second call harmless; otherwise it could close an unrelated file that had
// been given the same number.
void CloseFd(int *fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// The pointers lead into the strings, which must stay alive and unchanged until execve; the null
// at the end closes the list as execve requires.
std::vector<char *> Pointers(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// The two ends of what one stream of the child is joined to: the child's (dup2'ed onto the
// stream) and the parent's (kept), each -1 when there is none.
struct Ends {
    int child = -1, parent = -1;
};

bool OpenTerminal(Ends *ends) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    // The terminal's other side can be opened only after it has been granted and unlocked.
    const char *name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        ::close(master);
        return false;
    }
    *ends = {slave, master};
    return true;
}

// Opens what stream (0, 1 or 2) of the child goes to; false when it could not be made.
bool OpenStream(int stream, Stream choice, Ends *terminal, Ends *ends) {
    switch (choice) {
    case Stream::Inherit:
    case Stream::Closed: return true; // ExecChild closes it
    case Stream::Null: ends->child = ::open("/dev/null", O_RDWR | O_CLOEXEC); return ends->child >= 0;
    case Stream::Terminal:
        if (terminal->child < 0 && !OpenTerminal(terminal)) return false;
        ends->child = ::fcntl(terminal->child, F_DUPFD_CLOEXEC, 0);
        return ends->child >= 0;
    case Stream::Pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        *ends = stream == 0 ? Ends{fds[0], fds[1]} : Ends{fds[1], fds[0]};
        return true;
    }
    }
    return false;
}

[[noreturn]] void ExecChild(const Ends *ends, const ChildOptions &options, std::vector<char *> &args,
                            std::vector<char *> &envp) {
    const Stream choices[3] = {options.in, options.out, options.err};
    for (int stream = 0; stream < 3; ++stream) {
        if (ends[stream].child >= 0 && ::dup2(ends[stream].child, stream) < 0) ::_exit(126);
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.fileSizeLimit >= 0) {
        struct rlimit capped;
        ::getrlimit(RLIMIT_FSIZE, &capped);
        capped.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
        if (::setrlimit(RLIMIT_FSIZE, &capped) != 0) ::_exit(126);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    for (int stream = 0; stream < 3; ++stream) {
        if (choices[stream] == Stream::Closed && !(stream == 1 && !options.outFile.empty())) ::close(stream);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

// The environment options give the child, as NAME=VALUE strings.
std::vector<std::string> ChildEnvironment(const ChildOptions &options) {
    // Later steps override earlier ones: inherited variables, sanitizer options, removals, then
    // the caller's values. A name found in both unset and env therefore ends up set, and the
    // sanitizer options get through even when the environment is replaced.
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e && !options.replaceEnvironment; ++e) {
        // The split is at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        const char *eq = std::strchr(*e, '=');
        if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char *value = std::getenv(name);
        if (value != nullptr) merged[name] = value;
    }
    for (const std::string &u : options.unset) merged.erase(u);
    for (const auto &kv : options.env) merged[kv.first] = kv.second;
    std::vector<std::string> strings;
    for (const auto &kv : merged) strings.push_back(kv.first + "=" + kv.second);
    return strings;
}

} // namespace

ChildProcess::~ChildProcess() {
    Kill();
    for (int &fd : fds_) CloseFd(&fd);
}

bool ChildProcess::Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                         const std::vector<std::string> &unset, const std::string &cwd) {
    ChildOptions options;
    options.argv = argv;
    options.env = env;
    options.unset = unset;
    options.cwd = cwd;
    return Start(options);
}

bool ChildProcess::Start(const ChildOptions &options) {
    Kill();
    for (int &fd : fds_) CloseFd(&fd);
    out_.clear();
    err_.clear();
    terminal_.clear();
    lineStart_ = 0;
    exitCode_ = -1;
    status_ = 0;
    timedOut_ = false;
    peakKb_ = 0;
    std::vector<std::string> envStrings = ChildEnvironment(options), argStrings = options.argv;
    std::vector<char *> envp = Pointers(envStrings), args = Pointers(argStrings);
    const Stream choices[3] = {options.in, options.out, options.err};
    Ends ends[3], terminal;
    bool made = !argStrings.empty();
    for (int stream = 0; stream < 3 && made; ++stream) {
        if (stream == 1 && !options.outFile.empty()) {
            ends[1].child = ::open(options.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            made = ends[1].child >= 0;
        } else {
            made = OpenStream(stream, choices[stream], &terminal, &ends[stream]);
        }
    }
    pid_ = made ? ::fork() : -1;
    if (pid_ == 0) ExecChild(ends, options, args, envp);
    for (Ends &e : ends) CloseFd(&e.child);
    CloseFd(&terminal.child);
    fds_[kIn] = ends[0].parent;
    fds_[kOut] = ends[1].parent;
    fds_[kErr] = ends[2].parent;
    fds_[kTerminal] = terminal.parent;
    input_ = options.input;
    inputDone_ = 0;
    grace_ = options.outputGraceMs;
    if (pid_ < 0) {
        for (int &fd : fds_) CloseFd(&fd);
        return false;
    }
    return true;
}

void ChildProcess::Close(int which) { CloseFd(&fds_[which]); }

void ChildProcess::CloseStdin() { Close(kIn); }

// False means that there is nothing left to poll. True also covers a timeout or an interrupted
// poll, so callers have to check their own deadline.
bool ChildProcess::Pump(int limitMs) {
    pollfd polled[kStreams];
    int which[kStreams], count = 0;
    for (int i = 0; i < kStreams; ++i) {
        // Once all input is written the pipe is left out, because an empty pipe is writable at
        // once and poll would return without waiting. It may still be open for WriteStdin.
        if (fds_[i] < 0 || (i == kIn && inputDone_ == input_.size())) continue;
        polled[count] = {fds_[i], static_cast<short>(i == kIn ? POLLOUT : POLLIN), 0};
        which[count++] = i;
    }
    if (count == 0) return false;
    if (::poll(polled, static_cast<nfds_t>(count), limitMs) <= 0) return true;
    std::string *sinks[kStreams] = {nullptr, &out_, &err_, &terminal_};
    for (int k = 0; k < count; ++k) {
        int i = which[k];
        // A hang-up sets revents too, so the read below gets to see the end of the stream.
        if (polled[k].revents == 0) continue;
        if (i == kIn) {
            // A writable pipe takes PIPE_BUF bytes without blocking; more could wait on a child
            // that is itself waiting for its output to be read.
            ssize_t n = WriteToChild(fds_[kIn], input_.data() + inputDone_,
                                     std::min<size_t>(input_.size() - inputDone_, PIPE_BUF));
            if (n > 0) inputDone_ += static_cast<size_t>(n);
            // The last byte closes the pipe, which shows the child the end of its input. A failed
            // write closes it as well and drops the rest.
            if (n <= 0 || inputDone_ == input_.size()) Close(kIn);
            continue;
        }
        char buffer[65536];
        ssize_t n = ::read(fds_[i], buffer, sizeof buffer);
        if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) Close(i); // a terminal whose last writer is gone reads EIO
    }
    return true;
}

// A negative limit waits as long as it takes, and a limit of 0 looks just at output already
// gathered. With "ab\ncd" in out_ the first call gives "ab" and moves lineStart_ to 3; "cd"
// follows once the child's output has ended.
bool ChildProcess::ReadLine(std::string *line, int limitMs) {
    bool limited = limitMs >= 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? limitMs : 0);
    for (;;) {
        size_t end = out_.find('\n', lineStart_);
        if (end != std::string::npos) {
            *line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return true;
        }
        if (fds_[kOut] < 0 && lineStart_ < out_.size()) { // the last line, without an end
            *line = out_.substr(lineStart_);
            lineStart_ = out_.size();
            return true;
        }
        if (fds_[kOut] < 0 || (limited && MsLeft(deadline) == 0)) return false;
        Pump(limited ? MsLeft(deadline) : -1);
    }
}

// Takes what has been gathered so far, without reading from the child.
std::string ChildProcess::UnreadOutput() {
    std::string rest = out_.substr(lineStart_);
    lineStart_ = out_.size();
    return rest;
}

// Blocks while the pipe is full, and no output is gathered meanwhile, so the child must be reading
// its input.
bool ChildProcess::WriteStdin(const std::string &data) {
    if (fds_[kIn] < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = WriteToChild(fds_[kIn], data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::Collect(int status) {
    pid_ = -1;
    status_ = status;
    // A child ended by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// False means that the child is still running, which can happen only without block. True means
// that pid_ has been cleared, with or without a status collected.
bool ChildProcess::Reap(bool block) {
    int status = 0;
    rusage usage;
    pid_t done;
    while ((done = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage)) < 0 && errno == EINTR) {
    }
    if (done == 0) return false;
    if (done == pid_) {
        peakKb_ = usage.ru_maxrss;
        Collect(status);
    } else {
        pid_ = -1; // not ours to wait for
    }
    return true;
}

int ChildProcess::Wait(int limitMs) {
    if (pid_ <= 0) return exitCode_;
    // With no input pending the pipe is closed, so that a child reading to the end of its input
    // can finish.
    if (inputDone_ == input_.size()) CloseStdin();
    bool limited = limitMs >= 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? limitMs : 0);
    Clock::time_point ended = deadline;
    for (;;) {
        if (pid_ > 0 && Reap(false)) ended = Clock::now();
        // A process started by the child may keep the streams open after the child has ended. A
        // grace of zero or more bounds the wait for them; a negative one waits until they close or
        // the limit is reached.
        if (pid_ <= 0 && grace_ >= 0 && Clock::now() - ended >= std::chrono::milliseconds(grace_))
            return exitCode_;
        if (limited && MsLeft(deadline) == 0) {
            // If the child was already reaped and just its streams were still open, Kill does
            // nothing and the exit code stays; a child still running gets -1.
            Kill(SIGKILL);
            timedOut_ = true;
            return exitCode_;
        }
        // Waiting in slices of at most 50 ms lets the loop notice the child's end even when its
        // streams stay silent.
        int slice = limited ? std::min(50, MsLeft(deadline)) : 50;
        if (Pump(slice)) continue;
        if (pid_ <= 0) return exitCode_;
        // With all streams closed there is nothing to poll, so an unlimited wait can block for the
        // child, while a limited one sleeps for a slice and looks again.
        if (!limited) Reap(true);
        else ::usleep(static_cast<useconds_t>(slice) * 1000);
    }
}

// Also waits for the child, so that no zombie remains; after a signal that the child handles, this
// lasts until it ends by itself. The status is dropped and the exit code becomes -1.
void ChildProcess::Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exitCode_ = -1;
}

} // namespace vxtest
