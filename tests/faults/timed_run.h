// Runs a program with a time limit, for sweeps over many damaged inputs: a run that does not end
// in time is killed and reported as such, never left to hang the test.
#pragma once

#include <string>
#include <vector>

namespace vxfault {

struct TimedRun {
    bool timedOut = false;
    int exitCode = -1;   // exit status, or 128 + signal
    std::string err;     // standard error (standard output is dropped)
};

// argv[0] is a host path; env replaces the whole environment ("NAME=value" each); runs in cwd.
TimedRun RunWithTimeout(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                        const std::string &cwd, int seconds);

} // namespace vxfault
