// Test helpers; see sandbox.h.
#include "testsupport/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vxtest {

ScratchDir::ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vxtest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchDir::~ScratchDir() {
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    int ignored = std::system(cmd.c_str());
    (void)ignored;
}

void WriteFile(const std::string &path, const std::string &data, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string &path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string &path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            cur = path.substr(0, i);
            ::mkdir(cur.c_str(), 0755);
        }
    }
}

std::vector<std::string> ListDir(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = ::opendir(path.c_str());
    if (!d) return names;
    while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

static void ListTreeInto(const std::string &dir, const std::string &prefix, std::vector<std::string> &paths) {
    for (const std::string &name : ListDir(dir)) {
        struct stat st;
        if (::lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        paths.push_back(prefix + name + (isDir ? "/" : ""));
        if (isDir) ListTreeInto(dir + "/" + name, prefix + name + "/", paths);
    }
}

std::vector<std::string> ListTree(const std::string &path) {
    std::vector<std::string> paths;
    ListTreeInto(path, "", paths);
    return paths;
}

static void Drain(int outFd, int errFd, int inFd, const std::string &input, RunResult &r) {
    size_t written = 0;
    if (inFd >= 0 && input.empty()) { ::close(inFd); inFd = -1; }
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        int iOut = -1, iErr = -1, iIn = -1;
        if (outFd >= 0) { fds[n] = {outFd, POLLIN, 0}; iOut = n++; }
        if (errFd >= 0) { fds[n] = {errFd, POLLIN, 0}; iErr = n++; }
        if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; iIn = n++; }
        if (::poll(fds, n, -1) < 0) { if (errno == EINTR) continue; break; }
        char buf[65536];
        if (iOut >= 0 && fds[iOut].revents) {
            ssize_t k = ::read(outFd, buf, sizeof buf);
            if (k <= 0) { ::close(outFd); outFd = -1; } else r.out.append(buf, static_cast<size_t>(k));
        }
        if (iErr >= 0 && fds[iErr].revents) {
            ssize_t k = ::read(errFd, buf, sizeof buf);
            if (k <= 0) { ::close(errFd); errFd = -1; } else r.err.append(buf, static_cast<size_t>(k));
        }
        if (iIn >= 0 && fds[iIn].revents) {
            // A writable pipe takes PIPE_BUF bytes without blocking; more could wait on a child
            // that is itself waiting for its output to be read.
            ssize_t k = ::write(inFd, input.data() + written, std::min<size_t>(input.size() - written, PIPE_BUF));
            if (k <= 0) { ::close(inFd); inFd = -1; }
            else if ((written += static_cast<size_t>(k)) == input.size()) { ::close(inFd); inFd = -1; }
        }
    }
    if (inFd >= 0) ::close(inFd);
}

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string> &env,
                                           const std::vector<std::string> &unset) {
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto &u : unset) merged.erase(u);
    for (const auto &kv : env) merged[kv.first] = kv.second;
    std::vector<std::string> strings;
    for (const auto &kv : merged) strings.push_back(kv.first + "=" + kv.second);
    return strings;
}

std::vector<char *> ExecArray(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (auto &s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

bool Spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
           const std::vector<std::string> &unset, const std::string &cwd, SpawnedChild *child) {
    std::vector<std::string> envStrings = MergedEnvironment(env, unset);
    std::vector<std::string> argCopy = argv;
    std::vector<char *> envp = ExecArray(envStrings), args = ExecArray(argCopy);

    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    child->pid = pid;
    child->in = inPipe[1];
    child->out = outPipe[0];
    child->err = errPipe[0];
    return pid > 0;
}

RunResult Run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
              const std::vector<std::string> &unset, const std::string &cwd, const std::string &stdinData) {
    SpawnedChild child;
    if (!Spawn(argv, env, unset, cwd, &child)) throw std::runtime_error("cannot start " + argv[0]);
    RunResult r;
    Drain(child.out, child.err, child.in, stdinData, r);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool IsRunning(int pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool WaitUntil(const std::function<bool()> &done, int limitMs) {
    for (int waited = 0; waited < limitMs && !done(); ++waited) ::usleep(1000);
    return done();
}

std::string BinPath(const std::string &program) { return std::string(VX_BIN_DIR) + "/" + program; }

ScopedEnv::ScopedEnv(const std::string &name, const char *value) : name_(name) {
    const char *old = std::getenv(name.c_str());
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

} // namespace vxtest
