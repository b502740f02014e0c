// Tasks worked on several at a time whose results are taken in their order.
#pragma once

#include <functional>
#include <stddef.h>

namespace vxa {

// Tasks worked on several at a time (see RunInOrder).
struct OrderedWork {
    std::function<bool(size_t)> prepare; // on the caller's thread, in order; false: nothing to run
    std::function<bool(size_t)> alone;   // whether the task runs with no other in flight
    std::function<void(size_t)> run;     // on any thread
    std::function<void(size_t)> finish;  // on the caller's thread, in order
};
// Runs count tasks on workers threads, at most workers of them in flight; a task that runs
// alone runs on the caller's thread once those before it are finished. With one worker every
// task runs on the caller's thread.
void RunInOrder(size_t count, unsigned workers, const OrderedWork &work);

} // namespace vxa
