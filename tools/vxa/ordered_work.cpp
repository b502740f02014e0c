// Entries worked on several at a time, their reports given back in entry order.
#include "ordered_work.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vxa {

namespace {

// The workers of one RunInOrder: tasks handed to them in a queue, and which tasks are done.
class Crew {
public:
    Crew(size_t count, unsigned workers, const OrderedWork &work) : work_(work), done_(count, 0) {
        for (unsigned t = 0; t < workers && t < count; t++) threads_.emplace_back([this] { serve(); });
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        for (std::thread &t : threads_) t.join();
    }
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;

    // Task i to a worker when it runs, else done as it is.
    void hand(size_t i, bool runs) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (runs) {
            queue_.push_back(i);
            changed_.notify_all();
        } else {
            done_[i] = 1;
        }
    }
    void waitFor(size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[i] != 0; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            size_t i = queue_.front();
            queue_.pop_front();
            lock.unlock();
            work_.run(i);
            lock.lock();
            done_[i] = 1;
            changed_.notify_all();
        }
    }

    const OrderedWork &work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> queue_;
    std::vector<char> done_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

// Each task runs on a worker, and the caller's thread finishes them one by one as the oldest
// completes, with at most as many in flight as there are workers.
void RunInOrder(size_t count, unsigned workers, const OrderedWork &work) {
    if (workers <= 1 || count <= 1) {
        for (size_t i = 0; i < count; i++) {
            if (work.prepare(i)) work.run(i);
            work.finish(i);
        }
        return;
    }
    Crew crew(count, workers, work);
    size_t next = 0; // the oldest task not finished
    auto finishNext = [&] {
        crew.waitFor(next);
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
        crew.hand(i, runs);
    }
    while (next < count) finishNext();
}

} // namespace vxa
