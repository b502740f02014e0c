// The one pool of a command: tasks start within the memory budget (one alone always starts),
// tasks that wait for tasks of their own all finish whatever the thread count, and a task taken
// back never runs.
#include "codec/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using vxcodec::WorkerPool;

namespace {

const size_t MB = 1u << 20;

// Counts the tasks that run at once and the most that ever did.
struct Gauge {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter() {
        int n = ++now;
        for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
        }
    }
    void leave() { --now; }
};

struct Counted : WorkerPool::Task {
    Gauge *gauge = nullptr;
    std::atomic<int> *runs = nullptr;
    void run() override {
        gauge->enter();
        // Long enough for the other threads to take what they may beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++*runs;
        gauge->leave();
    }
};

TEST(WorkerPool, TasksStartOnlyWithinTheBudgetAndOneAloneAlwaysStarts) {
    const struct {
        unsigned threads;
        size_t budget, cost;
        int mostAtOnce;
    } cases[] = {
        {6, 25 * MB, 10 * MB, 2}, // three would hold 30 MB and more
        {6, 1 * MB, 10 * MB, 1},  // over the budget alone: runs, but never beside another
        {3, SIZE_MAX, 10 * MB, 4}, // three threads and the waiting caller
        {0, 25 * MB, 10 * MB, 1},  // the caller alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, budget " + std::to_string(c.budget));
        Gauge gauge;
        std::atomic<int> runs{0};
        std::vector<Counted> tasks(24);
        {
            WorkerPool pool(c.threads, c.budget);
            for (Counted &t : tasks) {
                t.gauge = &gauge;
                t.runs = &runs;
                pool.submit(&t, c.cost);
            }
            for (Counted &t : tasks) pool.wait(&t);
        }
        EXPECT_EQ(runs.load(), 24);
        EXPECT_LE(gauge.most.load(), c.mostAtOnce);
    }
}

// Submits leaves of its own and waits for them in order, as a large entry's decoder does.
struct Driver : WorkerPool::Task {
    WorkerPool *pool = nullptr;
    Gauge gauge;
    std::atomic<int> runs{0};
    bool allRan = false;
    void run() override {
        std::vector<Counted> leaves(12);
        for (Counted &leaf : leaves) {
            leaf.gauge = &gauge;
            leaf.runs = &runs;
            pool->submit(&leaf, 4 * MB);
        }
        for (Counted &leaf : leaves) pool->wait(&leaf);
        allRan = runs.load() == 12;
    }
};

TEST(WorkerPool, TasksThatWaitForTasksOfTheirOwnAllFinishAtEveryThreadCount) {
    for (unsigned threads : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerPool pool(threads, 10 * MB); // two leaves at a time, drivers beside them
        std::vector<std::unique_ptr<Driver>> drivers;
        for (int i = 0; i < 8; i++) {
            drivers.emplace_back(new Driver);
            drivers.back()->pool = &pool;
            pool.submitDriver(drivers.back().get());
        }
        for (auto &d : drivers) pool.wait(d.get());
        for (auto &d : drivers) EXPECT_TRUE(d->allRan);
    }
}

TEST(WorkerPool, ATaskTakenBackBeforeItStartsNeverRuns) {
    Gauge gauge;
    std::atomic<int> runs{0};
    std::vector<Counted> tasks(3);
    WorkerPool pool(0); // nothing starts before it is waited for
    for (Counted &t : tasks) {
        t.gauge = &gauge;
        t.runs = &runs;
        pool.submit(&t);
    }
    pool.withdraw(&tasks[1]);
    pool.wait(&tasks[0]);
    pool.wait(&tasks[2]);
    pool.wait(&tasks[1]); // idle: returns at once
    EXPECT_EQ(runs.load(), 2);
    EXPECT_FALSE(pool.isDone(&tasks[1]));
}

// Holds the one worker until it is opened.
struct Gate : WorkerPool::Task {
    std::atomic<bool> started{false}, open{false};
    void run() override {
        started = true;
        while (!open) std::this_thread::yield();
    }
};

// Adds its name to order when it runs.
struct Named : WorkerPool::Task {
    std::string *order = nullptr;
    char name = 0;
    void run() override { *order += name; }
};

// Tasks queued ahead (submitAhead, a driver submitted ahead) run before those of submit, each
// kind in its order of submission, also after one queued ahead was taken back.
TEST(WorkerPool, TasksQueuedAheadRunBeforeTheOthersEachInTheirOrder) {
    WorkerPool pool(1);
    Gate gate;
    pool.submit(&gate);
    while (!gate.started) std::this_thread::yield();
    std::string order; // written by the one worker only, read once it is done
    std::vector<Named> tasks(6);
    const char names[] = "abcdex";
    for (size_t i = 0; i < tasks.size(); i++) {
        tasks[i].order = &order;
        tasks[i].name = names[i];
    }
    pool.submit(&tasks[0]);      // a
    pool.submitAhead(&tasks[1]); // b
    pool.submit(&tasks[2]);      // c
    pool.submitAhead(&tasks[3]); // d, taken back
    pool.withdraw(&tasks[3]);
    pool.submitAhead(&tasks[4]);       // e, behind b
    pool.submitDriver(&tasks[5], true); // x, behind e
    gate.open = true;
    for (Named *t : {&tasks[1], &tasks[4], &tasks[5], &tasks[0], &tasks[2]})
        while (!pool.isDone(t)) std::this_thread::yield();
    pool.wait(&gate);
    EXPECT_EQ(order, "bexac");
}

} // namespace
