// The fault seams: wrapped allocation functions and a bzip2 allocator, which the call table
// cannot reach, and the tests' fault helper over the layer's call table for files.
#include "testsupport/fault_injection.h"

#include "platform/posix/core/syscalls.h"
#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/open_descriptors.h"

#include <atomic>
#include <bzlib.h>
#include <memory>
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

// Counts an allocation; true when it is the one to fail.
bool AllocationFails() {
    if (!gArmed || gKind != Fault::Allocation || ++gCalls != gFailAt) return false;
    gHit.fired = true;
    return true;
}

// The table's calls fail through the tests' one fault helper; this records what it failed.
std::unique_ptr<vxtest::FailCall> gCallFault;

void RecordHit(const vxtest::CallSeen &call) {
    gHit.fired = true;
    if (call.descriptor < 0) {
        gHit.path = call.paths.empty() ? std::string() : call.paths.front();
        return;
    }
    gHit.path = vxtest::DescriptorPath(call.descriptor);
    gHit.position = Os2RealSyscalls().lseek(call.descriptor, 0, SEEK_CUR);
    if (call.call == vxtest::Call::lseek && call.numbers.size() == 3) {
        gHit.target = call.numbers[1];
        gHit.whence = static_cast<int>(call.numbers[2]);
    }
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
    const struct {
        Fault kind;
        vxtest::Call call;
        int error;
    } calls[] = {
        {Fault::Open, vxtest::Call::open, EACCES},
        {Fault::Read, vxtest::Call::read, EIO},
        {Fault::Seek, vxtest::Call::lseek, EINVAL},
        {Fault::Write, vxtest::Call::write, ENOSPC},
    };
    for (const auto &c : calls) {
        if (c.kind != kind) continue;
        gCallFault.reset(new vxtest::FailCall(c.call, c.error));
        gCallFault->onCall(k).onFailure(RecordHit);
    }
    gArmed = true;
}

int DisarmFault() {
    gArmed = false;
    if (gCallFault) {
        gCalls = gCallFault->calls();
        gCallFault.reset();
    }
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
