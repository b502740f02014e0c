// Test helpers; see sandbox.h.
#include "testsupport/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vxtest {

// Gives tests a throwaway directory, file helpers, child runs and temporary environment changes.
// The directory and the changed variables last as long as their objects; two ScopedEnv objects for
// one name must end in reverse order, or the wrong value is restored. A run with an argument list
// is turned into ChildOptions and goes through the other Run, which starts a ChildProcess, waits
// and copies out its results. ListTree recurses over ListDir, and IsRunning reads through
// ReadFile, where a process that is gone yields an empty string.
ScratchDir::ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vxtest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchDir::~ScratchDir() {
    // Permissions come back first, because rm cannot empty a directory that a test has made
    // unwritable.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    int ignored = std::system(cmd.c_str());
    (void)ignored;
}

void WriteFile(const std::string &path, const std::string &data, unsigned mode) {
    // open applies the umask and leaves an existing file's mode alone, so the mode is set again
    // with chmod at the end.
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
        // Each prefix that ends before a slash or at the end is made in turn: "/a/b" gives "/a",
        // then "/a/b". A directory that already exists just makes mkdir fail, which is ignored.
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
        // lstat does not follow links, so a link to a directory is listed as a plain name and
        // cannot lead the recursion into a loop.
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

RunResult Run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
              const std::vector<std::string> &unset, const std::string &cwd, const std::string &stdinData) {
    ChildOptions options;
    options.argv = argv;
    options.env = env;
    options.unset = unset;
    options.cwd = cwd;
    options.input = stdinData;
    return Run(options);
}

RunResult Run(const ChildOptions &options, int limitMs) {
    ChildProcess child;
    if (!child.Start(options)) throw std::runtime_error("cannot start " + options.argv.at(0));
    RunResult r;
    r.exitCode = child.Wait(limitMs);
    r.timedOut = child.timedOut();
    r.out = child.out();
    r.err = child.err();
    return r;
}

bool IsRunning(int pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is sought; the state letter follows after a space, as in "12 (a) b) S".
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool WaitUntil(const std::function<bool()> &done, int limitMs) {
    // The limit counts sleeps of a millisecond, not the time spent in done, which is asked once
    // more on return and so must stay true.
    for (int waited = 0; waited < limitMs && !done(); ++waited) ::usleep(1000);
    return done();
}

std::string BinPath(const std::string &program) { return std::string(VX_BIN_DIR) + "/" + program; }

ScopedEnv::ScopedEnv(const std::string &name, const char *value) : name_(name) {
    const char *old = std::getenv(name.c_str());
    had_ = old != nullptr;
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

} // namespace vxtest
