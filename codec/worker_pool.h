// Worker threads that run tasks in the order they were submitted. The caller keeps ownership of
// its tasks and waits for them one by one; a task nobody has started yet when the caller waits
// for it runs on the caller's thread, so a pool of n threads and its caller keep n + 1 busy.
// Threads start once a second task waits, so that a single task (a file of one piece, a stream
// of one block) costs no thread; a thread that cannot be started leaves fewer, and with none
// every task runs on the caller's thread.
#pragma once

#include <condition_variable>
#include <mutex>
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
        Task *next_ = nullptr;
    };

    explicit WorkerPool(unsigned threads);
    // Waits for running tasks; queued ones are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(Task *task);
    // Returns once task has run (running it here if no thread has taken it).
    void wait(Task *task);
    bool isDone(Task *task);
    // Takes a task back: a queued one is dropped, a running one is waited for. It is then idle.
    void withdraw(Task *task);

private:
    void startThreads();
    void workerLoop();
    bool unlink(Task *task);

    unsigned wanted_;
    unsigned started_ = 0;
    std::thread *threads_ = nullptr;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable taskDone_;
    Task *first_ = nullptr;
    Task *last_ = nullptr;
    bool stopping_ = false;
};

// The pool threads for a codec run with jobs threads of work: none when the caller's thread does
// all of it (jobs 1 or 0).
inline unsigned ThreadsFor(unsigned jobs) { return jobs > 1 ? jobs : 0; }
// The tasks a codec run keeps in flight: two per thread, one when the caller works alone.
inline unsigned WindowFor(unsigned jobs) { return jobs > 1 ? 2 * jobs : 1; }

} // namespace vxcodec
