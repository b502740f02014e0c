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

AtomicOutput::AtomicOutput(const std::string &target) : target_(target), temp_(target + ".XXXXXX") {
    fd_ = mkstemp(&temp_[0]);
    if (fd_ >= 0) WatchPendingOutput(temp_);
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
    *error = strerror(errno);
    unlink(temp_.c_str());
    return false;
}

} // namespace vxa
