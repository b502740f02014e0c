// The output of vxa create and vxa sfx: a temporary file beside the target, renamed over it
// once whole, and removed when a signal ends the run first.
#include "atomic_output.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxa {

namespace {

// The temporary output of the run, removed when a signal ends it: an interrupted create or sfx
// leaves nothing beside its target. One output at a time.
char gPendingOutput[PATH_MAX];

void RemovePendingOutputAndDie(int signal) {
    if (gPendingOutput[0] != '\0') unlink(gPendingOutput);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// handler for the signals that end a run, but for those the run was started ignoring (under
// nohup, or as a background job of a script): those stay ignored, as without an output.
void HandleEndSignals(void (*handler)(int)) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::signal(signal, handler) == SIG_IGN) ::signal(signal, SIG_IGN);
}

void WatchPendingOutput(const std::string &path) {
    if (path.size() >= sizeof gPendingOutput) return;
    memcpy(gPendingOutput, path.c_str(), path.size() + 1);
    HandleEndSignals(RemovePendingOutputAndDie);
}

void ForgetPendingOutput() {
    HandleEndSignals(SIG_DFL);
    gPendingOutput[0] = '\0';
}

} // namespace

std::string WriteErrorText(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) return "no space left on device (disk quota exceeded)";
#endif
    return error == ENOSPC ? "no space left on device" : strerror(error);
}

AtomicOutput::AtomicOutput(const std::string &target) : target_(target), temp_(target + ".XXXXXX") {
    fd_ = mkstemp(&temp_[0]);
    error_ = errno;
    if (fd_ >= 0) WatchPendingOutput(temp_);
}

std::string AtomicOutput::failure() const {
    size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    struct stat st;
    if (error_ == ENOENT && stat(dir.c_str(), &st) != 0) return "cannot be written: the directory " + dir + " does not exist";
    if (error_ == ENOTDIR) return "cannot be written: " + dir + " is not a directory";
    return "cannot be written: cannot create a file in " + dir + ": " + WriteErrorText(error_);
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
        unlink(temp_.c_str());
    }
    ForgetPendingOutput();
}

bool AtomicOutput::commit(mode_t mode, std::string *error) {
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd_, mode & ~mask) == 0 && fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok && rename(temp_.c_str(), target_.c_str()) == 0) {
        ForgetPendingOutput();
        return true;
    }
    *error = WriteErrorText(errno);
    unlink(temp_.c_str());
    return false;
}

} // namespace vxa
