// The fault seams: wrapped allocation functions, a bzip2 allocator, and replacement entries
// in the layer's system-call table.
#include "testsupport/fault_injection.h"

#include "platform/posix/core/syscalls.h"
#include "testsupport/layer_reset.h"
#include "testsupport/open_descriptors.h"

#include <atomic>
#include <bzlib.h>
#include <errno.h>
#include <new>
#include <stdlib.h>
#include <unistd.h>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
int __real_BZ2_bzDecompressInit(bz_stream *stream, int verbosity, int small);
}

namespace vxfault {
namespace {

bool gArmed = false;
Fault gKind = Fault::Allocation;
int gFailAt = 0;
// Counted from every thread: the codec's workers allocate while a fault is armed.
std::atomic<int> gCalls{0};
FaultHit gHit;

// Counts a call of kind; true when it is the one to fail.
bool Fails(Fault kind) {
    if (!gArmed || kind != gKind) return false;
    return ++gCalls == gFailAt;
}

void RecordDescriptor(int fd) {
    gHit.fired = true;
    gHit.path = vxtest::DescriptorPath(fd);
    gHit.position = Os2RealSyscalls().lseek(fd, 0, SEEK_CUR);
}

int FaultOpen(const char *path, int flags, mode_t mode) {
    if (!Fails(Fault::Open)) return Os2RealSyscalls().open(path, flags, mode);
    gHit.fired = true;
    gHit.path = path;
    errno = EACCES;
    return -1;
}

ssize_t FaultRead(int fd, void *buffer, size_t count) {
    if (!Fails(Fault::Read)) return Os2RealSyscalls().read(fd, buffer, count);
    RecordDescriptor(fd);
    errno = EIO;
    return -1;
}

ssize_t FaultWrite(int fd, const void *buffer, size_t count) {
    if (!Fails(Fault::Write)) return Os2RealSyscalls().write(fd, buffer, count);
    RecordDescriptor(fd);
    errno = ENOSPC;
    return -1;
}

off_t FaultSeek(int fd, off_t offset, int whence) {
    if (!Fails(Fault::Seek)) return Os2RealSyscalls().lseek(fd, offset, whence);
    RecordDescriptor(fd);
    gHit.target = offset;
    gHit.whence = whence;
    errno = EINVAL;
    return -1;
}

bool AllocationFails() {
    if (!Fails(Fault::Allocation)) return false;
    gHit.fired = true;
    return true;
}

void *BzAlloc(void *, int count, int size) {
    if (AllocationFails()) {
        gHit.inBzip2 = true;
        return nullptr;
    }
    return __real_malloc(size_t(count) * size_t(size));
}

void BzFree(void *, void *block) { free(block); }

} // namespace

const char *FaultName(Fault kind) {
    switch (kind) {
    case Fault::Allocation: return "allocation";
    case Fault::Open: return "open";
    case Fault::Read: return "read";
    case Fault::Seek: return "seek";
    case Fault::Write: return "write";
    }
    return "?";
}

std::string FaultHit::describe() const {
    if (!fired) return "no call failed";
    std::string text = inBzip2 ? "a bzip2 allocation" : path.empty() ? "an allocation" : path;
    if (position >= 0) text += " at " + std::to_string(position);
    if (whence >= 0) text += ", seek to " + std::to_string(target) + " whence " + std::to_string(whence);
    return text;
}

void ArmFault(Fault kind, int k) {
    gHit = FaultHit();
    gKind = kind;
    gFailAt = k;
    gCalls = 0;
    Os2Syscalls &table = Os2SyscallTable();
    table.open = FaultOpen;
    table.read = FaultRead;
    table.write = FaultWrite;
    table.lseek = FaultSeek;
    gArmed = true;
}

int DisarmFault() {
    gArmed = false;
    vxtest::ResetLayerForTests();
    return gCalls;
}

const FaultHit &LastHit() { return gHit; }

} // namespace vxfault

// Link-time wrappers (-Wl,--wrap=...): every reference in this program's objects and static
// libraries comes here first.
extern "C" {

void *__wrap_malloc(size_t size) { return vxfault::AllocationFails() ? nullptr : __real_malloc(size); }

void *__wrap_calloc(size_t count, size_t size) {
    return vxfault::AllocationFails() ? nullptr : __real_calloc(count, size);
}

void *__wrap_realloc(void *block, size_t size) {
    return vxfault::AllocationFails() ? nullptr : __real_realloc(block, size);
}

// The reader leaves the allocator fields null (the library's own malloc); the test gives the
// stream a counting allocator instead, so the library's allocations can fail as well.
int __wrap_BZ2_bzDecompressInit(bz_stream *stream, int verbosity, int small) {
    if (!stream->bzalloc && !stream->bzfree) {
        stream->bzalloc = vxfault::BzAlloc;
        stream->bzfree = vxfault::BzFree;
    }
    return __real_BZ2_bzDecompressInit(stream, verbosity, small);
}

} // extern "C"

// new (std::nothrow) can fail too; the memory still comes from the ordinary operator new, so
// that the ordinary delete releases it.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (vxfault::AllocationFails()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    if (vxfault::AllocationFails()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
