// Shared pieces of the session tests: the helper programs, their key=value output, and a
// process that holds a queue name until the test lets it go or kills it.
#pragma once

#include "testsupport/child_process.h"

#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

namespace sessiontest {

std::string DriverPath();      // helpers/session_driver
std::string NativeChildPath(); // helpers/native_child

// "a=1 b=2\nc=x" -> {a:1, b:2, c:x}
std::map<std::string, std::string> ParseWords(const std::string &text);

// session_driver with the given arguments, running beside the test until Release or Kill
// (killed on destruction), with this process's environment changed as vxtest::Run does it.
class DriverProcess {
public:
    explicit DriverProcess(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                           const std::vector<std::string> &unset = {}, const std::string &cwd = "");
    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;

    std::string ReadLine(); // the next line of its output, without the line end
    std::string Release();  // ends its standard input and waits for its end; returns the rest of its output
    void Kill(int signal);  // kills it and waits until it is gone

private:
    vxtest::ChildProcess child_;
};

// session_driver hold NAME: holds the name from its first line ("create=RC") on.
class QueueHolder : public DriverProcess {
public:
    explicit QueueHolder(const std::string &queueName)
        : DriverProcess({"hold", queueName}), firstLine_(ReadLine()) {}
    const std::string &firstLine() const { return firstLine_; }

private:
    std::string firstLine_;
};

} // namespace sessiontest
