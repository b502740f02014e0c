// See xvfb_server.h. Xvfb picks the display number itself (-displayfd) and writes it to a
// pipe once it listens, so no number is guessed and no lock file is raced for.
#include "xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace x11test {
namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

bool IsExecutable(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string XvfbServer::Find() {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
        if (end > start && IsExecutable(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

bool XvfbServer::Start(int width, int height) {
    std::string xvfb = Find();
    if (xvfb.empty()) {
        why_ = "Xvfb is not installed";
        return false;
    }
    // Only the end Xvfb writes to goes across to it.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, 0) != 0) {
        why_ = "pipe failed";
        return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    vxtest::ChildOptions options;
    options.argv = {xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                    "-noreset"};
    options.in = options.out = options.err = vxtest::Stream::Null;
    server_.Start(options);
    ::close(fds[1]);
    std::string number;
    struct pollfd fd = {fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos) {
        int ready = ::poll(&fd, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        char buffer[32];
        ssize_t n = ready > 0 ? ::read(fds[0], buffer, sizeof buffer) : -1;
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not start";
        Stop();
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

void XvfbServer::Stop() {
    if (server_.pid() <= 0) return;
    // A server that does not end on SIGTERM within a few seconds is killed, so that no test
    // program waits for it.
    ::kill(server_.pid(), SIGTERM);
    server_.Wait(kStopTimeoutMs);
}

} // namespace x11test
