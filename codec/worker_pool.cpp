/*
 * Runs caller-owned tasks from a linked first-in, first-out queue, on worker threads or on the
 * thread that waits. submit queues a task, and workerLoop or wait unlinks it, marks it Running and
 * calls run with the mutex released. mutex_ guards the links, the task states and stopping_. The
 * thread array and its counts are used outside it, so submit must not be called from two threads
 * at once.
 */
#include "worker_pool.h"

#include <new>

namespace vxcodec {

WorkerPool::WorkerPool(unsigned threads) : wanted_(threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Task *task = first_; task; task = task->next_) task->state_ = Task::State::Idle;
        first_ = last_ = nullptr;
    }
    workReady_.notify_all();
    // Joined with the mutex released, since a worker needs it to see stopping_.
    for (unsigned i = 0; i < started_; i++) threads_[i].join();
    delete[] threads_;
}

void WorkerPool::startThreads() {
    threads_ = new (std::nothrow) std::thread[wanted_];
    if (!threads_) {
        wanted_ = 0;
        return;
    }
    for (; started_ < wanted_; started_++) {
        try {
            threads_[started_] = std::thread(&WorkerPool::workerLoop, this);
        } catch (...) {
            break;
        }
    }
    // Keeps submit from trying again: if the third of 4 threads fails, both counts become 2.
    wanted_ = started_;
}

void WorkerPool::submit(Task *task) {
    bool anotherWaits = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        anotherWaits = first_ != nullptr;
        task->state_ = Task::State::Queued;
        task->next_ = nullptr;
        if (last_) last_->next_ = task;
        else first_ = task;
        last_ = task;
    }
    if (anotherWaits && wanted_ > started_) startThreads();
    workReady_.notify_one();
}

// The caller must hold mutex_. Following the address of each link lets the head be removed like
// any other task; previous is then null, which also empties last_ if it was the only one.
bool WorkerPool::unlink(Task *task) {
    Task **link = &first_;
    Task *previous = nullptr;
    while (*link && *link != task) {
        previous = *link;
        link = &(*link)->next_;
    }
    if (!*link) return false;
    *link = task->next_;
    if (last_ == task) last_ = previous;
    task->next_ = nullptr;
    return true;
}

void WorkerPool::wait(Task *task) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The waiting thread takes its task out of turn, even from behind others.
    if (task->state_ == Task::State::Queued) {
        unlink(task);
        task->state_ = Task::State::Running;
        lock.unlock();
        task->run();
        lock.lock();
        task->state_ = Task::State::Done;
        return;
    }
    taskDone_.wait(lock, [task] { return task->state_ != Task::State::Running; });
}

bool WorkerPool::isDone(Task *task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return task->state_ == Task::State::Done;
}

// The queue holds bare pointers, so call this before destroying a task that may still be queued or
// running.
void WorkerPool::withdraw(Task *task) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (task->state_ == Task::State::Queued) unlink(task);
    taskDone_.wait(lock, [task] { return task->state_ != Task::State::Running; });
    task->state_ = Task::State::Idle;
}

void WorkerPool::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] { return stopping_ || first_; });
        if (stopping_) return;
        Task *task = first_;
        first_ = task->next_;
        if (!first_) last_ = nullptr;
        task->next_ = nullptr;
        task->state_ = Task::State::Running;
        lock.unlock();
        task->run();
        lock.lock();
        task->state_ = Task::State::Done;
        // Waiters for different tasks share this condition, so all must wake and check their own.
        taskDone_.notify_all();
    }
}

} // namespace vxcodec
