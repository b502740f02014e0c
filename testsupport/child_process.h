// A program started by a test, a benchmark or a fault sweep: each standard stream on a pipe,
// /dev/null, a pseudo-terminal or this process's own; its environment and working directory;
// and a wait with a time limit that kills a child still running then, so that nothing hangs.
#pragma once

#include <csignal>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vxtest {

// Where one standard stream of the child goes.
enum class Stream {
    Pipe,     // a pipe to this process: stdin from WriteStdin / input, output into out() / err()
    Null,     // /dev/null
    Inherit,  // this process's own stream
    Terminal, // a new pseudo-terminal (one for all streams that ask for it); what the child writes
              // there lands in terminal()
    Closed,   // closed: the child starts without it
};

struct ChildOptions {
    std::vector<std::string> argv;          // argv[0] is a host path
    std::map<std::string, std::string> env; // set in the child's environment
    std::vector<std::string> unset;         // removed from it
    // True: the child's environment is env alone, not this process's changed by env. The
    // sanitizers' settings go along either way, so that a sanitized child behaves as this
    // process was told to (no sleep at exit, suppressions).
    bool replaceEnvironment = false;
    std::string cwd; // empty: this process's directory
    Stream in = Stream::Pipe, out = Stream::Pipe, err = Stream::Pipe;
    std::string outFile; // not empty: standard output goes to this file, made or emptied (out is ignored)
    std::string input;   // written to a piped standard input, which is then closed
    // Negative: Wait reads the output to its end, also from a grandchild that holds it open
    // after the child ended. Otherwise it reads on for at most this long after the end.
    int outputGraceMs = -1;
    // Not negative: the child's file-size limit in bytes (RLIMIT_FSIZE) with SIGXFSZ at its
    // default action, as `ulimit -f` in a shell leaves the programs it starts.
    long long fileSizeLimit = -1;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // False when no pipe, terminal or process could be made.
    bool Start(const ChildOptions &options);
    // Starts argv[0] with this process's environment changed by env and unset, in cwd, with
    // every stream on a pipe.
    bool Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
               const std::vector<std::string> &unset = {}, const std::string &cwd = "");
    pid_t pid() const { return pid_; }

    // The next line of standard output without its line end (the last one may have none);
    // false at the end of the output or after limitMs (negative: no limit) without a whole line.
    bool ReadLine(std::string *line, int limitMs);
    // What standard output brought so far that ReadLine has not returned; it counts as read.
    std::string UnreadOutput();
    bool WriteStdin(const std::string &data);
    void CloseStdin();

    // Waits for the end of the child while reading its output: its exit code (128 + signal
    // when a signal ended it), or -1 when it was still running after limitMs (negative: no
    // limit) and has been killed; timedOut() tells which.
    int Wait(int limitMs);
    bool timedOut() const { return timedOut_; }
    // Sends signal and collects the child.
    void Kill(int signal = SIGKILL);

    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    const std::string &terminal() const { return terminal_; }
    int waitStatus() const { return status_; }      // as waitpid gave it, after Wait
    long peakResidentKb() const { return peakKb_; } // the child's largest resident set, after Wait

private:
    enum { kIn, kOut, kErr, kTerminal, kStreams };
    bool Pump(int limitMs); // one round of reading and writing; false when nothing is left open
    void Close(int which);
    void Collect(int status);
    bool Reap(bool block); // whether the child has ended (and is collected)

    pid_t pid_ = -1;
    int fds_[kStreams] = {-1, -1, -1, -1};
    std::string out_, err_, terminal_;
    std::string input_;
    size_t inputDone_ = 0;
    size_t lineStart_ = 0;
    int exitCode_ = -1;
    bool timedOut_ = false;
    int grace_ = -1;
    int status_ = 0;
    long peakKb_ = 0;
};

} // namespace vxtest
