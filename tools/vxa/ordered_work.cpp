// Entries worked on several at a time, their reports given back in entry order: each task
// runs on a worker, and the caller's thread finishes them one by one as the oldest completes,
// with at most as many in flight as there are workers.
#include "ordered_work.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vxa {

void RunInOrder(size_t count, unsigned workers, const OrderedWork &work) {
    if (workers <= 1 || count <= 1) {
        for (size_t i = 0; i < count; i++) {
            if (work.prepare(i)) work.run(i);
            work.finish(i);
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<size_t> queue;
    std::vector<char> done(count, 0);
    bool stopping = false;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers && t < count; t++)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                size_t i = queue.front();
                queue.pop_front();
                lock.unlock();
                work.run(i);
                lock.lock();
                done[i] = 1;
                changed.notify_all();
            }
        });
    size_t next = 0; // the oldest task not finished
    auto finishNext = [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done[next] != 0; });
        }
        work.finish(next++);
    };
    for (size_t i = 0; i < count; i++) {
        while (i - next >= workers) finishNext();
        bool runs = work.prepare(i);
        if (runs && work.alone(i)) {
            while (next < i) finishNext();
            work.run(i); // on this thread, with the workers idle
            runs = false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (runs) {
            queue.push_back(i);
            changed.notify_all();
        } else {
            done[i] = 1;
        }
    }
    while (next < count) finishNext();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    for (std::thread &t : threads) t.join();
}

} // namespace vxa
