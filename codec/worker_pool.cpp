#include "worker_pool.h"

#include <new>

namespace vxcodec {
namespace {

// How far down the queue a thread looks for a task that fits the budget or that it may run.
constexpr unsigned kLookAhead = 64;
// What each thread started holds besides its tasks' costs, from its start to the end: its stack
// as deep as the tasks took it, and the allocator's arena of its own. Part of the budget.
constexpr size_t kThreadBytes = 512 * 1024;
// Whether this thread runs a driver: a driver that ran other tasks while it waits would hold
// up the work it hands out, so it only waits.
thread_local bool tDriving = false;

} // namespace

WorkerPool::WorkerPool(unsigned threads, size_t budget)
    : asked_(threads), wanted_(threads), budget_(budget),
      memory_(threads + 1, budget == SIZE_MAX ? SIZE_MAX : budget / 4) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Task *task = first_; task; task = task->next_) task->state_ = Task::State::Idle;
        first_ = last_ = lastAhead_ = nullptr;
    }
    workReady_.notify_all();
    for (unsigned i = 0; i < started_; i++) threads_[i].join();
    delete[] threads_;
}

void WorkerPool::startThreadLocked() {
    if (!threads_) threads_ = new (std::nothrow) std::thread[wanted_];
    if (!threads_) {
        wanted_ = started_;
        return;
    }
    try {
        threads_[started_] = std::thread(&WorkerPool::workerLoop, this);
        started_++;
    } catch (...) {
        wanted_ = started_;
    }
}

size_t WorkerPool::threadBytes() const { return budget_ == SIZE_MAX ? 0 : size_t(started_) * kThreadBytes; }

bool WorkerPool::fits(const Task *task) const {
    return task->cost_ == 0 || inUse_ == 0 || threadBytes() + inUse_ + task->cost_ <= budget_;
}

bool WorkerPool::unlink(Task *task) {
    Task **link = &first_;
    Task *previous = nullptr;
    while (*link && *link != task) {
        previous = *link;
        link = &(*link)->next_;
    }
    if (!*link) return false;
    queuedCost_ -= task->cost_;
    *link = task->next_;
    if (last_ == task) last_ = previous;
    if (lastAhead_ == task) lastAhead_ = previous; // those queued ahead are the queue's first
    task->next_ = nullptr;
    return true;
}

WorkerPool::Task *WorkerPool::takeLocked(bool leafOnly) {
    unsigned looked = 0;
    for (Task *task = first_; task && looked < kLookAhead; task = task->next_, looked++) {
        if ((leafOnly && !task->leaf_) || !fits(task)) continue;
        unlink(task);
        return task;
    }
    return nullptr;
}

// Runs task on this thread, the lock released meanwhile, and tells whoever waits for it.
void WorkerPool::runLocked(std::unique_lock<std::mutex> &lock, Task *task) {
    task->state_ = Task::State::Running;
    inUse_ += task->cost_;
    bool driving = tDriving;
    tDriving = driving || !task->leaf_;
    lock.unlock();
    task->run();
    lock.lock();
    tDriving = driving;
    inUse_ -= task->cost_;
    task->state_ = Task::State::Done;
    if (task->waiter_) task->waiter_->notify_all();
    if (task->cost_ > 0 && first_ && idle_ > 0) workReady_.notify_one();
    if (task->cost_ > 0 && budgetWaiters_ > 0) budgetFreed_.notify_all();
}

void WorkerPool::submit(Task *task, size_t cost) {
    std::lock_guard<std::mutex> lock(mutex_);
    queueLocked(task, cost, true, false);
}

void WorkerPool::submitAhead(Task *task, size_t cost) {
    std::lock_guard<std::mutex> lock(mutex_);
    queueLocked(task, cost, true, true);
}

void WorkerPool::submitDriver(Task *task, bool ahead) {
    std::lock_guard<std::mutex> lock(mutex_);
    queueLocked(task, 0, false, ahead);
}

void WorkerPool::queueLocked(Task *task, size_t cost, bool leaf, bool ahead) {
    task->state_ = Task::State::Queued;
    task->leaf_ = leaf;
    task->cost_ = cost;
    task->waiter_ = nullptr;
    Task **link = ahead ? (lastAhead_ ? &lastAhead_->next_ : &first_) : (last_ ? &last_->next_ : &first_);
    task->next_ = *link;
    *link = task;
    if (!task->next_) last_ = task;
    if (ahead) lastAhead_ = task;
    queuedCost_ += task->cost_;
    // A thread more only where the work queued could run beside what runs: threads that would
    // wait for the budget would only add their stacks.
    if (idle_ > 0) workReady_.notify_one();
    else if (started_ < wanted_ && (cost == 0 || threadBytes() + kThreadBytes + inUse_ + queuedCost_ <= budget_))
        startThreadLocked();
}

// Until task is neither queued nor running: run here when it is still queued and may start,
// else (help) run other leaf tasks, else sleep until it is done or the budget frees.
void WorkerPool::waitUntilSettled(std::unique_lock<std::mutex> &lock, Task *task, bool help) {
    std::condition_variable own;
    for (;;) {
        if (task->state_ == Task::State::Done || task->state_ == Task::State::Idle) return;
        if (task->state_ == Task::State::Queued && (fits(task) || started_ == 0)) {
            unlink(task);
            runLocked(lock, task);
            return;
        }
        if (help) {
            if (Task *other = takeLocked(true)) {
                runLocked(lock, other);
                continue;
            }
        }
        // A queued task waits for the budget: a task that ends anywhere may let it start here.
        bool queued = task->state_ == Task::State::Queued;
        std::condition_variable &cv = queued ? budgetFreed_ : own;
        task->waiter_ = &cv;
        if (queued) budgetWaiters_++;
        cv.wait(lock);
        if (queued) budgetWaiters_--;
        task->waiter_ = nullptr;
    }
}

void WorkerPool::wait(Task *task, bool help) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitUntilSettled(lock, task, help && !tDriving);
}

bool WorkerPool::isDone(Task *task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return task->state_ == Task::State::Done;
}

void WorkerPool::withdraw(Task *task) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (task->state_ == Task::State::Queued) {
        unlink(task);
        task->state_ = Task::State::Idle;
    }
    waitUntilSettled(lock, task, false);
    task->state_ = Task::State::Idle;
}

void WorkerPool::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Task *task = nullptr;
        while (!stopping_ && !(task = takeLocked(false))) {
            idle_++;
            workReady_.wait(lock);
            idle_--;
        }
        if (stopping_) return;
        runLocked(lock, task);
    }
}

} // namespace vxcodec
