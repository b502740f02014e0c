// Anchor blocks, message queues and the message loop: posting from any thread, waiting on the
// queue's wake-up descriptor together with the backend's, dispatching to built-in behaviour.
#include "pm_core.h"
#include "trace.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

thread_local HAB tAnchor = NULLHANDLE;
// May name a queue that a reset has already removed, so read it through PmThreadQueueLocked, which
// checks it against the map.
thread_local HMQ tQueue = NULLHANDLE;
std::atomic<ULONG> gNextAnchor{1};
std::atomic<ULONG> gNextQueue{0x40000001u}; // never reused, so a stale handle matches nothing

constexpr int kMaxBackendDescriptors = 8;

// Seconds times 1000 plus nanoseconds over 1000000: 3 s and 250000000 ns give 3250. The clock is
// monotonic, so setting the wall clock does not reorder message times.
ULONG NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONG>(ts.tv_sec * 1000ull + static_cast<unsigned long long>(ts.tv_nsec) / 1000000u);
}

// A null filter accepts messages of any window, and the range 0,0 accepts any message. Otherwise
// both ends are included: with 5 and 7, messages 5, 6 and 7 pass and 8 does not.
bool Matches(const QMSG &m, HWND filter, ULONG first, ULONG last) {
    if (filter != NULLHANDLE && m.hwnd != filter) return false;
    if (first == 0 && last == 0) return true;
    return m.msg >= first && m.msg <= last;
}

enum class Take { Got, Empty, NoQueue };

// Takes the oldest message that passes the filter; those skipped keep their place and order.
// NoQueue is kept apart from Empty so that WinGetMsg ends when its queue is gone instead of
// sleeping on it.
Take TakeMessage(HMQ hmq, HWND filter, ULONG first, ULONG last, QMSG *out) {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    auto it = pm.queues.find(hmq);
    if (it == pm.queues.end()) return Take::NoQueue;
    std::deque<QMSG> &messages = it->second->messages;
    for (auto m = messages.begin(); m != messages.end(); ++m) {
        if (Matches(*m, filter, first, last)) {
            *out = *m;
            messages.erase(m);
            return Take::Got;
        }
    }
    return Take::Empty;
}

bool HasError(const struct pollfd &fd) { return (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0; }

// Sleeps until a post or a backend event. False when waiting itself fails.
bool WaitForEvents(int wakeFd, const PmBackend &ops) {
    // Slot 0 is the queue's own descriptor and the backend fills the slots from 1 on, hence fds +
    // 1 and the loops that start at 1.
    struct pollfd fds[1 + kMaxBackendDescriptors] = {};
    fds[0].fd = wakeFd;
    fds[0].events = POLLIN;
    int count = ops.EventDescriptors(fds + 1, kMaxBackendDescriptors);
    if (count < 0) count = 0;
    if (count > kMaxBackendDescriptors) count = kMaxBackendDescriptors;
    for (int i = 1; i <= count; ++i) {
        if (fds[i].events == 0) fds[i].events = POLLIN;
        fds[i].revents = 0;
    }
    int ready = ::poll(fds, static_cast<nfds_t>(1 + count), -1);
    // A signal that interrupts poll is no failure: returning true sends WinGetMsg round its loop
    // to look at the queue again.
    if (ready < 0) return errno == EINTR;
    // One read sets the eventfd's counter back to zero, however many posts raised it; left unread,
    // it would make every later poll return at once. The read comes before WinGetMsg looks at the
    // queue again, so a post that arrives after it raises the counter anew and is not slept
    // through.
    if (fds[0].revents & POLLIN) {
        uint64_t value = 0;
        ssize_t ignored = ::read(wakeFd, &value, sizeof value);
        (void)ignored;
    }
    if (count == 0) return true;
    ops.ProcessEvents(fds + 1, count);
    bool broken = false;
    for (int i = 1; i <= count; ++i) broken = broken || HasError(fds[i]);
    // ProcessEvents may have reported the loss itself. PmOps() then already returns the headless
    // table, and the loss is not reported a second time.
    if (broken && &PmOps() == &ops) PmBackendLost();
    return true;
}

// Posts to hwnd's owner queue, or with NULLHANDLE to the calling thread's.
bool Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    HMQ hmq = NULLHANDLE;
    if (hwnd == NULLHANDLE) {
        hmq = PmThreadQueueLocked();
    } else {
        auto w = pm.windows.find(hwnd);
        // Destroyed windows stay in the map, so finding the handle is not enough; alive must be
        // checked too.
        if (w == pm.windows.end() || !w->second.alive) return false;
        hmq = w->second.queue;
    }
    auto q = pm.queues.find(hmq);
    if (q == pm.queues.end()) return false;
    return PmEnqueueLocked(*q->second, hwnd, msg, mp1, mp2);
}

} // namespace

PmState &Pm() {
    static PmState *state = new PmState; // never destroyed: threads may still post at exit
    return *state;
}

HMQ PmThreadQueueLocked() {
    if (tQueue == NULLHANDLE) return NULLHANDLE;
    if (Pm().queues.count(tQueue) == 0) return NULLHANDLE;
    return tQueue;
}

bool PmEnqueueLocked(PmQueue &queue, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // A queue that already holds 4096 messages refuses the next one before anything is stored or
    // signalled.
    if (queue.messages.size() >= kPmQueueLimit) return false;
    QMSG m{};
    m.hwnd = hwnd;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    m.time = NowMs();
    queue.messages.push_back(m);
    // Each post adds 1 to the eventfd's counter, so three posts before a read leave 3 and the
    // descriptor is readable until that read. The message is stored before the write, so a woken
    // thread finds it.
    uint64_t one = 1;
    ssize_t ignored = ::write(queue.wakeFd, &one, sizeof one); // a full counter is still readable
    (void)ignored;
    return true;
}

HAB APIENTRY WinInitialize(ULONG) {
    if (PmCurrentMode() == PmMode::None) return NULLHANDLE;
    if (tAnchor == NULLHANDLE) tAnchor = gNextAnchor++;
    return tAnchor;
}

BOOL APIENTRY WinTerminate(HAB hab) {
    if (hab == NULLHANDLE || hab != tAnchor) return FALSE;
    tAnchor = NULLHANDLE;
    return TRUE;
}

// One queue per thread; a second request on the same thread fails.
HMQ APIENTRY WinCreateMsgQueue(HAB, LONG) {
    if (PmCurrentMode() == PmMode::None) return NULLHANDLE;
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    // Asks for a queue that still exists, not just for a non-null tQueue, so a thread whose queue
    // was removed by a reset can create a new one.
    if (PmThreadQueueLocked() != NULLHANDLE) return NULLHANDLE;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return NULLHANDLE;
    auto queue = std::make_unique<PmQueue>();
    queue->hmq = gNextQueue++;
    queue->wakeFd = fd;
    HMQ hmq = queue->hmq;
    pm.queues[hmq] = std::move(queue);
    tQueue = hmq;
    return hmq;
}

// Only the owner destroys its queue; its windows go with it.
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
    {
        // This scope ends before PmDestroyWindowsOfQueue, which must be called with no lock held;
        // the mutex is not recursive.
        std::lock_guard<std::mutex> guard(Pm().lock);
        if (hmq == NULLHANDLE || hmq != PmThreadQueueLocked()) return FALSE;
    }
    PmDestroyWindowsOfQueue(hmq);
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    // The lock was free in between, so the queue is looked up again and not assumed to be there.
    auto q = pm.queues.find(hmq);
    if (q == pm.queues.end()) return FALSE;
    ::close(q->second->wakeFd);
    pm.queues.erase(q);
    tQueue = NULLHANDLE;
    return TRUE;
}

BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    BOOL ok = Post(hwnd, msg, mp1, mp2) ? TRUE : FALSE;
    TraceLine t("WinPostMsg");
    t.Num("hwnd", hwnd).Num("msg", msg);
    t.Num("mp1", static_cast<long long>(reinterpret_cast<uintptr_t>(mp1)));
    t.Num("mp2", static_cast<long long>(reinterpret_cast<uintptr_t>(mp2)));
    t.Result(ok);
    return ok;
}

bool PmPostEvent(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Post would take a null handle to mean the calling thread's queue; for a backend event it
    // means no window, so it is refused here.
    return hwnd != NULLHANDLE && Post(hwnd, msg, mp1, mp2);
}

// False for WM_QUIT, and when the thread has no queue (nothing could ever arrive).
BOOL APIENTRY WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
    if (pqmsg == nullptr) return FALSE;
    *pqmsg = QMSG{};
    HMQ hmq = NULLHANDLE;
    int wakeFd = -1;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        hmq = PmThreadQueueLocked();
        if (hmq == NULLHANDLE) return FALSE;
        // The descriptor is copied out so that the thread can sleep in poll without holding the
        // lock, which posting threads need.
        wakeFd = pm.queues[hmq]->wakeFd;
    }
    for (;;) {
        Take taken = TakeMessage(hmq, hwndFilter, msgFilterFirst, msgFilterLast, pqmsg);
        if (taken == Take::NoQueue) return FALSE;
        if (taken == Take::Empty) {
            const PmBackend &ops = PmOps();
            // Events that the backend's library has already read into its buffer no longer make
            // the descriptor readable. They are translated here, and the queue is tried again,
            // before the thread sleeps; otherwise they could wait until unrelated input arrived.
            ops.ProcessEvents(nullptr, 0);
            taken = TakeMessage(hmq, hwndFilter, msgFilterFirst, msgFilterLast, pqmsg);
            if (taken == Take::NoQueue) return FALSE;
            if (taken == Take::Empty) {
                if (!WaitForEvents(wakeFd, ops)) return FALSE;
                // A wake-up does not promise a matching message: the post may fail the filter, or
                // the backend event may have produced none. The search therefore starts over.
                continue;
            }
        }
        return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
    }
}

// Built-in class behaviour: painting goes to the backend; a frame closes the application on
// WM_CLOSE by posting WM_QUIT to its queue, as PM's frame does.
MRESULT APIENTRY WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (pqmsg == nullptr) return nullptr;
    PmWindowView view;
    bool objectWindow = false;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        auto w = pm.windows.find(pqmsg->hwnd);
        if (w == pm.windows.end() || !w->second.alive) return nullptr;
        std::vector<ULONG> &log = w->second.dispatched;
        // At 256 entries the oldest is dropped first, so the log keeps the latest 256 messages.
        if (log.size() >= kPmDispatchLogLimit) log.erase(log.begin());
        log.push_back(pqmsg->msg);
        // A copy, so that Paint below runs after the lock is released and may itself post events.
        view = w->second.view;
        objectWindow = w->second.objectWindow;
        if (view.cls == PmClass::Frame && pqmsg->msg == WM_CLOSE) {
            auto q = pm.queues.find(w->second.queue);
            // Uses PmEnqueueLocked because the lock is already held; Post would try to take it
            // again.
            if (q != pm.queues.end()) PmEnqueueLocked(*q->second, NULLHANDLE, WM_QUIT, nullptr, nullptr);
        }
    }
    if (pqmsg->msg == WM_PAINT && !objectWindow) PmOps().Paint(view);
    return nullptr;
}
