// Entries worked on several at a time on the command's pool, their reports given back in entry
// order.
#include "ordered_work.h"

#include <memory>
#include <vector>

namespace vxa {

namespace {

struct OrderedTask : vxcodec::WorkerPool::Task {
    const OrderedWork *work = nullptr;
    size_t index = 0;
    bool runs = false;
    uint64_t weight = 0;
    void run() override { work->run(index); }
};

} // namespace

unsigned InFlightFor(const vxcodec::WorkerPool &pool) {
    // A task holds nothing but its record before it starts and after it ends (test's report,
    // extract's file closed and put in place), so what bounds the window is the bytes of
    // AHEAD_BYTES: one entry of a few megabytes takes as long as a thousand small ones, which
    // the workers go on with meanwhile. With no workers the tasks run one by one as they are
    // finished: one in flight is enough.
    return pool.threads() == 0 ? 1 : 4096;
}

// The caller's thread prepares the tasks in order and submits them, then finishes the oldest
// once it is done (running it when no worker has taken it).
void RunInOrder(size_t count, vxcodec::WorkerPool &pool, unsigned inFlight, const OrderedWork &work) {
    std::vector<OrderedTask> tasks(count);
    size_t next = 0; // the oldest task not finished
    uint64_t held = 0;
    auto finishNext = [&] {
        OrderedTask &task = tasks[next];
        // Only waits: a task run here meanwhile would hold up the submitting of the next ones.
        if (task.runs) pool.wait(&task, false);
        held -= task.weight;
        work.finish(next++);
    };
    for (size_t i = 0; i < count; i++) {
        if (work.more && !work.more(i)) {
            count = i;
            break;
        }
        OrderedTask &task = tasks[i];
        task.work = &work;
        task.index = i;
        task.weight = work.weight(i);
        while (next < i && (i - next >= inFlight || held + task.weight > AHEAD_BYTES)) finishNext();
        task.runs = work.prepare(i);
        held += task.weight;
        if (!task.runs) continue;
        // Ahead of the smaller tasks queued: a long one started last would leave the threads
        // but its own idle at the end.
        if (work.drives(i)) pool.submitDriver(&task, true);
        else pool.submit(&task, work.cost(i));
    }
    while (next < count) finishNext();
}

} // namespace vxa
