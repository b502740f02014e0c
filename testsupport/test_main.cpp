// Entry point of every test program.
#include "platform/posix/session/queue_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool WriteProcFile(const char *path, const std::string &text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A user namespace that maps the user to itself, with mount and network namespaces of its own.
// Null, or what went wrong.
const char *EnterUserAndMountNamespace() {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return "no mount namespace of its own: queue names are shared with other test programs running now";
    WriteProcFile("/proc/self/setgroups", "deny");
    bool mapped = WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                  WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    if (!mapped) return "the user namespace could not map the user to itself: the tests run as another user";
    return nullptr;
}

// The capabilities a user namespace grants are dropped, so that the tests see the permissions
// of the ordinary user they run as.
const char *DropCapabilities() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (::syscall(SYS_capset, &header, none) != 0) return "the tests run with the user namespace's capabilities";
    return nullptr;
}

// An empty file system of this program's own over the directory of queue names, seen by it and
// the programs it starts only.
const char *CoverNamesDirectory(const std::string &dir) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=1m") != 0)
        return "the directory of queue names could not be covered: queue names are shared with other test programs "
               "running now";
    return nullptr;
}

// Queue names are shared by all processes of a user on the machine, so test programs that run
// at the same time (ctest -j, another build tree) would take each other's. Each test program
// keeps its own: the names are files in one directory, and a mount namespace of its own covers
// that directory with an empty one. A network namespace of its own keeps the abstract socket
// names that tests squat on from other test programs.
void KeepQueueNamesToThisProgram() {
    std::string dir;
    if (QueueNamesDirectory(dir) != NO_ERROR) {
        std::fprintf(stderr, "[ note     ] no directory for queue names: queues cannot be made\n");
        return;
    }
    bool userNamespace = false;
    const char *problem = nullptr;
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        userNamespace = true;
        problem = EnterUserAndMountNamespace();
    }
    if (problem == nullptr) problem = CoverNamesDirectory(dir);
    if (problem == nullptr && userNamespace) problem = DropCapabilities();
    if (problem != nullptr) std::fprintf(stderr, "[ note     ] %s\n", problem);
}

// ThreadSanitizer sleeps a second at the end of every program that still has threads (the
// layer's signal thread lives to the end): programs the tests start skip that sleep.
void NoSanitizerSleepAtExitInChildren() {
#if defined(__SANITIZE_THREAD__)
    const char *options = std::getenv("TSAN_OPTIONS");
    std::string merged = options != nullptr && *options != '\0' ? std::string(options) + ":" : "";
    ::setenv("TSAN_OPTIONS", (merged + "atexit_sleep_ms=0").c_str(), 1);
#endif
}

} // namespace

int main(int argc, char **argv) {
    KeepQueueNamesToThisProgram();
    NoSanitizerSleepAtExitInChildren();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
