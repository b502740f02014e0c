// Fault injection for test programs: the k-th allocation, open, read, seek or write made while a
// fault is armed fails, every other call goes through. Allocations are those of malloc, calloc,
// realloc and new (std::nothrow) in the code linked into this program (link-time --wrap, see
// tests/faults/CMakeLists.txt) and those of the bzip2 library's decompressor; files go through the layer's
// system-call table. Nothing of this is in the shipping programs.
#pragma once

#include <stddef.h>
#include <string>

namespace vxfault {

enum class Fault { Allocation, Open, Read, Seek, Write };
const char *FaultName(Fault kind);

// What the failed call was doing.
struct FaultHit {
    bool fired = false;
    bool inBzip2 = false;   // allocation: made by the bzip2 library
    std::string path;       // open: the host path; read, write, seek: the file behind the handle
    long long position = -1;// read, write, seek: the handle's position before the call
    long long target = -1;  // seek: the offset asked for
    int whence = -1;        // seek: SEEK_SET, SEEK_CUR or SEEK_END
    std::string describe() const;
};

// Arms a fault: the k-th call (from 1) of that kind fails.
void ArmFault(Fault kind, int k);
// Disarms; returns how many calls of the armed kind were made meanwhile.
int DisarmFault();
// The call that failed under the last armed fault (fired is false when none did).
const FaultHit &LastHit();

} // namespace vxfault
