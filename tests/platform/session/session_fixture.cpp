// Shared pieces of the session tests; see session_fixture.h.
#include "session_fixture.h"

#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sessiontest {

std::string DriverPath() { return std::string(VX_TEST_BIN_DIR) + "/session_driver"; }
std::string NativeChildPath() { return std::string(VX_TEST_BIN_DIR) + "/native_child"; }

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
    std::vector<std::string> envStrings = vxtest::MergedEnvironment(env, unset);
    std::vector<char *> envp = vxtest::ExecArray(envStrings);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {DriverPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers = vxtest::ExecArray(argv);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(pointers[0], pointers.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
}

DriverProcess::~DriverProcess() {
    if (pid_ > 0) Kill(SIGKILL);
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
}

std::string DriverProcess::ReadLine() {
    std::string line;
    char c;
    while (::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

std::string DriverProcess::Release() {
    ::close(toChild_);
    toChild_ = -1;
    std::string rest;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fromChild_, buf, sizeof buf)) > 0) rest.append(buf, static_cast<size_t>(n));
    Reap();
    return rest;
}

void DriverProcess::Kill(int signal) {
    ::kill(pid_, signal);
    Reap();
}

void DriverProcess::Reap() {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace sessiontest
