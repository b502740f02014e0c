// The output of vxa create and vxa sfx: a temporary file beside the target, renamed over it
// once whole, and removed when a signal ends the run first.
#include "atomic_output.h"

#include "beneath.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <vector>
#include <limits.h>
#include <pthread.h>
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

// The files of PendingFiles: a slot is free (dir -1), being filled (-2), or names a file in dir.
struct PendingSlot {
    std::atomic<int> dir{-1};
    char name[32];
};
std::atomic<PendingSlot *> gSlots{nullptr};
std::atomic<size_t> gSlotCount{0};

void RemovePendingOutputAndDie(int signal) {
    if (gPendingOutput[0] != '\0') unlink(gPendingOutput);
    PendingSlot *slots = gSlots.load();
    for (size_t i = 0; slots && i < gSlotCount.load(); i++) {
        int dir = slots[i].dir.load();
        if (dir >= 0) unlinkat(dir, slots[i].name, 0);
    }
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
    // The ending signals wait from before the file exists until the handler that removes it is
    // in place, so that none ends the run in between and leaves the file behind.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    fd_ = mkstemp(&temp_[0]);
    error_ = errno;
    if (fd_ >= 0) WatchPendingOutput(temp_);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

PendingFiles::PendingFiles(size_t room) {
    gSlotCount = 0;
    gSlots = new PendingSlot[room];
    gSlotCount = room;
    HandleEndSignals(RemovePendingOutputAndDie);
}

PendingFiles::~PendingFiles() {
    HandleEndSignals(SIG_DFL);
    PendingSlot *slots = gSlots.exchange(nullptr);
    gSlotCount = 0;
    delete[] slots;
}

int PendingFiles::create(int dir, mode_t mode, std::string *name, int *slot) {
    PendingSlot *slots = gSlots.load();
    size_t count = gSlotCount.load();
    size_t i = 0;
    for (int expected = -1; i < count; i++, expected = -1)
        if (slots[i].dir.compare_exchange_strong(expected, -2)) break;
    if (i == count) {
        errno = EMFILE;
        return -1;
    }
    // Watched from before the file exists, so that no signal leaves it behind; the name is
    // random, and taken only where nothing has it (O_EXCL), so what a signal removes is ours.
    static std::atomic<unsigned> counter{std::random_device()()};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        snprintf(slots[i].name, sizeof slots[i].name, ".vxa-%08x.part", counter.fetch_add(0x9E3779B9u));
        slots[i].dir = dir;
        fd = OpenBeneath(dir, slots[i].name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (fd < 0) {
            int error = errno;
            slots[i].dir = -2;
            errno = error;
            if (error != EEXIST) break;
        }
    }
    if (fd < 0) {
        int error = errno;
        slots[i].dir = -1;
        errno = error;
        return -1;
    }
    *name = slots[i].name;
    *slot = int(i);
    return fd;
}

void PendingFiles::forget(int slot) { gSlots.load()[slot].dir = -1; }

} // namespace vxa
