// The k-th call fault of kth_call_fault.h.
#include "testsupport/kth_call_fault.h"

#include "platform/posix/core/syscalls.h"

#include <cerrno>

namespace vxtest {
namespace {

// Two replacement calls share one counter: the call that brings it to the armed number fails, and
// the others go on to the real system calls.
int gCalls = 0;
int gFailOn = 0;

bool ThisCallFails() {
    // Equality fails a single call: with k = 3, calls 1, 2 and 4 pass.
    if (++gCalls != gFailOn) return false;
    errno = EIO;
    return true;
}

} // namespace

void ArmKthCallFault(int k) {
    gCalls = 0;
    gFailOn = k;
}

int KthCallFaultCalls() { return gCalls; }

ssize_t FailKthRead(int fd, void *buffer, size_t count) {
    return ThisCallFails() ? -1 : Os2RealSyscalls().read(fd, buffer, count);
}

off_t FailKthSeek(int fd, off_t offset, int whence) {
    return ThisCallFails() ? -1 : Os2RealSyscalls().lseek(fd, offset, whence);
}

} // namespace vxtest
