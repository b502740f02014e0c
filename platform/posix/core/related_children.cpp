// The related child sessions of this process; see related_children.h. The session watchers
// record and forget them; the end of the process by a signal ends them.
#include "related_children.h"

#include "syscalls.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>

namespace {

constexpr std::chrono::seconds kGracePeriod{3};
constexpr std::chrono::seconds kAfterKill{5};

struct Registry {
    std::mutex mutex;
    std::condition_variable reaped;
    std::set<pid_t> children;
    bool ending = false;
};

// Never destroyed: watcher threads may still report a child while the process exits.
Registry &Children() {
    static Registry *registry = new Registry;
    return *registry;
}

void SignalEach(const Registry &r, int signalNumber) {
    for (pid_t pid : r.children) Os2SyscallTable().kill(pid, signalNumber);
}

} // namespace

bool Os2AddRelatedChild(pid_t pid) {
    Registry &r = Children();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.ending) return false;
    r.children.insert(pid);
    return true;
}

void Os2ForgetRelatedChild(pid_t pid) {
    Registry &r = Children();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.children.erase(pid);
    r.reaped.notify_all();
}

void Os2EndRelatedChildren() {
    Registry &r = Children();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.ending = true;
    SignalEach(r, SIGTERM);
    auto allGone = [&r] { return r.children.empty(); };
    if (r.reaped.wait_for(lock, kGracePeriod, allGone)) return;
    SignalEach(r, SIGKILL);
    r.reaped.wait_for(lock, kAfterKill, allGone);
}
