// The one scheduler of a run of the archive tools: worker threads that take every piece of
// work (an entry to decode or copy, a block to compress or decode, a piece of data to check)
// in the order it was submitted, those submitted ahead first (a long task that others would
// wait for at the end, the pieces of work already started). Callers keep ownership of their
// tasks and wait for them one by one, in their own order. A task nobody has started yet when
// its caller waits for it runs on the caller's thread; while a task it waits for runs
// elsewhere, a caller may run other leaf tasks (those that wait for nothing themselves), so a
// pool of n threads and its caller keep n + 1 busy. A driver (a task that hands out tasks of
// its own and takes their results in order) only waits, so that it never holds up what it
// hands out. Threads start as work is queued that could run and no thread is idle; a thread
// that cannot be started leaves fewer, and with none every task runs on a waiting caller's
// thread.
//
// Memory is bounded in bytes, not in threads: each task states what it holds while it runs
// (its cost: a libbz2 state and its buffers), and a task starts only while the running tasks'
// costs stay within the budget, or when nothing else holds any.
#pragma once

#include "bz_memory_cache.h"

#include <condition_variable>
#include <mutex>
#include <stddef.h>
#include <stdint.h>
#include <thread>

namespace vxcodec {

class WorkerPool {
public:
    class Task {
    public:
        virtual ~Task() = default;
        virtual void run() = 0;

    private:
        friend class WorkerPool;
        enum class State { Idle, Queued, Running, Done };
        State state_ = State::Idle;
        bool leaf_ = true;   // waits for no task: a waiting thread may run it
        size_t cost_ = 0;    // bytes held against the budget while it runs
        Task *next_ = nullptr;
        std::condition_variable *waiter_ = nullptr;
    };

    // threads: the workers besides the callers; budget: the bytes running tasks may hold at once.
    explicit WorkerPool(unsigned threads, size_t budget = SIZE_MAX);
    // Waits for running tasks; queued ones are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // A leaf task, holding cost bytes while it runs.
    void submit(Task *task, size_t cost = 0);
    // A leaf task queued ahead of those of submit (behind those queued ahead before it).
    void submitAhead(Task *task, size_t cost = 0);
    // A task that submits and waits for tasks of its own; only workers start it. ahead: queued
    // as submitAhead queues.
    void submitDriver(Task *task, bool ahead = false);
    // Returns once task has run (running it here if no thread has taken it); help: meanwhile run
    // other leaf tasks (never inside a driver).
    void wait(Task *task, bool help = true);
    bool isDone(Task *task);
    // Takes a task back: a queued one is dropped, a running one is waited for. It is then idle.
    void withdraw(Task *task);

    // The workers asked for: 0 when the callers do all the work.
    unsigned threads() const { return asked_; }
    // libbz2's memory for every stream the pool's tasks run, kept from one stream to the next:
    // a quarter of the budget at most, beside it.
    BzMemoryCache &memory() { return memory_; }

private:
    void queueLocked(Task *task, size_t cost, bool leaf, bool ahead);
    void startThreadLocked();
    void workerLoop();
    bool unlink(Task *task);
    bool fits(const Task *task) const;
    size_t threadBytes() const;
    Task *takeLocked(bool leafOnly);
    void runLocked(std::unique_lock<std::mutex> &lock, Task *task);
    void waitUntilSettled(std::unique_lock<std::mutex> &lock, Task *task, bool help);

    unsigned asked_;
    unsigned wanted_;
    unsigned started_ = 0;
    unsigned idle_ = 0;
    size_t budget_;
    size_t inUse_ = 0;
    size_t queuedCost_ = 0;
    BzMemoryCache memory_;  // outlives the threads
    std::thread *threads_ = nullptr;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable budgetFreed_;  // for callers whose queued task waits for the budget
    unsigned budgetWaiters_ = 0;
    Task *first_ = nullptr;
    Task *last_ = nullptr;
    Task *lastAhead_ = nullptr; // the last of those queued ahead, which come first in the queue
    bool stopping_ = false;
};

// The pool threads for a codec run with jobs threads of work: none when the caller's thread does
// all of it (jobs 1 or 0).
inline unsigned ThreadsFor(unsigned jobs) { return jobs > 1 ? jobs : 0; }
// The tasks a codec run keeps in flight: two per thread, one when the caller works alone, and
// never more than 16, so that what they hold does not grow with the thread count.
inline unsigned WindowFor(unsigned jobs) { return jobs > 1 ? (jobs < 8 ? 2 * jobs : 16) : 1; }

} // namespace vxcodec
