// Tasks worked on several at a time, on the one pool of a command, whose results are taken in
// their order.
#pragma once

#include "codec/worker_pool.h"

#include <functional>
#include <stddef.h>
#include <stdint.h>

namespace vxa {

// The bytes that the tasks running at once and the threads started may hold (libbz2's states,
// their buffers, the threads' stacks and arenas), at every -j: at -j 8 and level 9 room for six
// block compressions or nine block decodes beside the window of work held ahead, so that a
// command stays within 64 MB.
const size_t RUNNING_BYTES = 48u << 20;

// One pool of -j workers for a whole command (the callers' threads work too): jobs 1 runs
// everything on the caller's thread.
inline unsigned PoolThreads(unsigned jobs) { return vxcodec::ThreadsFor(jobs); }

// Tasks worked on several at a time (see RunInOrder).
struct OrderedWork {
    // On the caller's thread, in order, first of all for each task: false when the tasks end
    // before it (not set: there are count of them). The tasks so far run meanwhile.
    std::function<bool(size_t)> more;
    std::function<bool(size_t)> prepare;   // on the caller's thread, in order; false: nothing to run
    std::function<bool(size_t)> drives;    // whether the task submits tasks of its own to the pool
    std::function<size_t(size_t)> cost;    // bytes a task that does not drive holds while it runs
    std::function<uint64_t(size_t)> weight; // bytes it keeps from its start to its finish
    std::function<void(size_t)> run;       // on any thread
    std::function<void(size_t)> finish;    // on the caller's thread, in order
};
// Runs count tasks (or those before the first that more refuses) on pool, in order of
// submission, while the ones submitted and not yet finished weigh at most AHEAD_BYTES together
// (always at least one) and number at most inFlight. inFlight 1 runs each task alone, one
// after the other.
void RunInOrder(size_t count, vxcodec::WorkerPool &pool, unsigned inFlight, const OrderedWork &work);

// Tasks in flight for pool: enough that one long task does not hold the rest back.
unsigned InFlightFor(const vxcodec::WorkerPool &pool);

const uint64_t AHEAD_BYTES = 32u << 20;

} // namespace vxa
