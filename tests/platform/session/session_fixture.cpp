// Shared pieces of the session tests; see session_fixture.h.
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace sessiontest {

std::string DriverPath() { return std::string(VX_TEST_BIN_DIR) + "/session_driver"; }
std::string NativeChildPath() { return std::string(VX_TEST_BIN_DIR) + "/native_child"; }

// Blanks and line ends separate words alike, and a word without "=" is skipped. The split is at
// the first "=", so "a=b=c" gives a the value "b=c"; a repeated key keeps its last value.
std::map<std::string, std::string> ParseWords(const std::string &text) {
    std::map<std::string, std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) words[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return words;
}

DriverProcess::DriverProcess(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                             const std::vector<std::string> &unset, const std::string &cwd) {
    vxtest::ChildOptions options;
    options.argv = {DriverPath()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = env;
    options.unset = unset;
    options.cwd = cwd;
    options.err = vxtest::Stream::Inherit;
    // A constructor has no result to return, so a failed start is thrown and no object without a
    // process exists.
    if (!child_.Start(options)) throw std::runtime_error("cannot start " + DriverPath());
}

std::string DriverProcess::ReadLine() {
    std::string line;
    child_.ReadLine(&line, -1);
    return line;
}

std::string DriverProcess::Release() {
    // The end of its input is what lets the driver finish, so this must come before the wait.
    child_.CloseStdin();
    child_.Wait(-1);
    // Taken after the end, so it includes what the driver prints on its way out, such as
    // "close=0".
    return child_.UnreadOutput();
}

void DriverProcess::Kill(int signal) { child_.Kill(signal); }

} // namespace sessiontest
