// Test helpers: scratch directories, whole-file reads and writes, and running programs
// with an environment of the test's own to their end.
#pragma once

#include "testsupport/child_process.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vxtest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string &path, const std::string &data, unsigned mode = 0644);
std::string ReadFile(const std::string &path); // empty when missing
bool FileExists(const std::string &path);
void MakeDirs(const std::string &path);
std::vector<std::string> ListDir(const std::string &path); // sorted names, without . and ..
// Every path below path, relative to it: each directory's names sorted, a directory with a
// slash behind and followed by what it holds. Links are not followed.
std::vector<std::string> ListTree(const std::string &path);

struct RunResult {
    int exitCode = -1;     // exit status, or 128 + signal; -1 when it timed out
    bool timedOut = false; // still running at the time limit, and killed
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs argv[0] (a host path) with argv, in cwd (empty: the current directory), with the
// environment of this process changed by env: a value sets the variable, an absent optional
// is expressed by the key in unset.
RunResult Run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
              const std::vector<std::string> &unset = {}, const std::string &cwd = "",
              const std::string &stdinData = "");
// Runs a program as options say and waits for its end, for at most limitMs when that is not
// negative (a limit against hangs only).
RunResult Run(const ChildOptions &options, int limitMs = -1);

// Whether a process has not ended yet. A zombie has ended (its files and locks are released)
// even though nobody has collected it.
bool IsRunning(int pid);
// Polls every millisecond until done() holds, for at most limitMs (a limit against hangs only);
// whether it held.
bool WaitUntil(const std::function<bool()> &done, int limitMs = 30000);

// Programs of the project, from build/bin.
std::string BinPath(const std::string &program);

// Sets an environment variable for the life of the object, restoring the old state after.
class ScopedEnv {
public:
    ScopedEnv(const std::string &name, const char *value); // null unsets
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

} // namespace vxtest
