// A program run in the background with pipes to its standard streams, for tests that must act
// while it runs (answer its message box, kill its display) and never wait on it forever.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace x11test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv[0] (a host path) with this process's environment changed by env (and without
    // the variables in unset), in cwd (empty: this process's directory).
    bool Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
               const std::vector<std::string> &unset = {}, const std::string &cwd = "");
    pid_t pid() const { return pid_; }

    // One line of standard output without its line end; false at end of output or after
    // timeoutMs without a whole line.
    bool ReadLine(std::string *line, int timeoutMs);
    bool WriteStdin(const std::string &data);
    // The exit code (128 + signal when killed), or -1 after timeoutMs, when the child is
    // killed. Standard output and error read meanwhile are kept in out() and err().
    int Wait(int timeoutMs);
    void Kill();
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

private:
    bool ReadSome(int timeoutMs);
    pid_t pid_ = -1;
    int in_ = -1, outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
    size_t lineStart_ = 0;
    int exitCode_ = -1;
};

} // namespace x11test
