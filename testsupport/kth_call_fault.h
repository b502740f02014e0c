// Fails the k-th read or seek that passes through the layer's call table, with EIO, and lets
// the others through to the real calls: put FailKthRead or FailKthSeek into Os2SyscallTable()
// after ArmKthCallFault(k). Reads and seeks are counted together, from 1.
#pragma once

#include <sys/types.h>

namespace vxtest {

void ArmKthCallFault(int k);
// How many calls the fault has counted since it was armed.
int KthCallFaultCalls();

ssize_t FailKthRead(int fd, void *buffer, size_t count);
off_t FailKthSeek(int fd, off_t offset, int whence);

} // namespace vxtest
