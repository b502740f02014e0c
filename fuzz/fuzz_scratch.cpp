// The scratch tree of a fuzz process.
#include "fuzz_scratch.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxfuzz {
namespace {

// perror prints the current errno, so call this straight after the failed call. abort skips the
// atexit handler, so the tree stays on disk.
void Die(const std::string &what) {
    perror(what.c_str());
    abort();
}

// nftw callbacks take no user argument, so these globals carry their parameters.
const char *gKeep = nullptr;
std::string gRoot; // removed when the process ends normally

int RemoveAny(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

// FTW_DEPTH visits a folder after its contents, so it is empty when removed. FTW_PHYS removes a
// link and not what it points to.
void RemoveTree() { nftw(gRoot.c_str(), RemoveAny, 16, FTW_DEPTH | FTW_PHYS); }

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *ftw) {
    if (ftw->level == 0) return 0; // drive C itself stays
    // Only level 1 is spared: a file of the same name inside c/out is still removed.
    if (ftw->level == 1 && gKeep && strcmp(path + ftw->base, gKeep) == 0) return 0;
    remove(path);
    return 0;
}

// What strayPath allows, as host paths; the first path found outside them.
std::string gAllowedDrive, gAllowedKeep, gAllowedTarget, gStray;

int FindStray(const char *path, const struct stat *, int, struct FTW *ftw) {
    std::string p = path;
    // The added slash keeps siblings out: target "out" allows "out/a" but not "outer".
    bool allowed = ftw->level == 0 || p == gAllowedDrive || p == gAllowedKeep || p == gAllowedTarget ||
                   p.compare(0, gAllowedTarget.size() + 1, gAllowedTarget + "/") == 0;
    if (allowed) return 0;
    gStray = p;
    return 1; // stops the walk
}

} // namespace

Scratch::Scratch(const char *name) {
    root_ = std::string("/tmp/vxfuzz-") + name + "-" + std::to_string(getpid());
    mkdir(root_.c_str(), 0700);
    gRoot = root_;
    atexit(RemoveTree);
    if (mkdir(drive().c_str(), 0700) != 0 && errno != EEXIST) Die(drive());
    setenv("OS2_DRIVES", ("C=" + drive()).c_str(), 1);
    unsetenv("OS2_TRACE");
    clear(nullptr);
}

std::string Scratch::writeInput(const char *name, const uint8_t *data, size_t size) const {
    std::string path = drive() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Die(path);
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop resumes at done.
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Die(path);
        done += size_t(n);
    }
    ::close(fd);
    return path;
}

void Scratch::clear(const char *keep) const {
    gKeep = keep;
    nftw(drive().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    std::string out = drive() + "/out";
    mkdir(out.c_str(), 0700);
    // The walk removed the old "out", which may have been the working directory, so the process
    // has to enter the new one.
    if (chdir(out.c_str()) != 0) Die(out);
}

std::string Scratch::strayPath(const char *target, const char *keep) const {
    gAllowedDrive = drive();
    gAllowedKeep = drive() + "/" + keep;
    gAllowedTarget = drive() + "/" + target;
    gStray.clear();
    // Without FTW_DEPTH a folder is reported before its contents, so a stray folder is itself the
    // result.
    nftw(root_.c_str(), FindStray, 16, FTW_PHYS);
    return gStray;
}

} // namespace vxfuzz
