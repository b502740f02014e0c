// The fault helper of fail_call.h: one wrapper per entry of the call table, made from the
// table's list of entries, deciding under one lock whether this call fails.
#include "testsupport/fail_call.h"

#include "testsupport/open_descriptors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace vxtest {

// Puts generated wrappers in place of chosen entries of the layer's call table and decides, call
// by call, whether the caller gets a failure or the real result. The constructor saves each entry,
// registers its state in gActive and installs the wrapper; the destructor undoes this. A wrapper
// asks Decide, which filters, counts and judges the call under gLock, then acts on the returned
// copy after the lock is released. The setters take the same lock, so rules can change while the
// wrappers are installed.
struct FailCall::State {
    std::vector<Call> calls;
    int error = 0;
    int first = 1;
    int count = INT_MAX;
    bool afterTheRealCall = false;
    std::function<bool(const CallSeen &)> accepts;
    std::function<void(const CallSeen &)> told;
    int counted = 0;
    int failed = 0;
    Os2Syscalls saved{}; // the entries as they were, called when this call goes through
};

namespace {

// Expands to 0 +1 +1 and so on, one for each table entry, so it follows the list by itself.
constexpr int kCallCount = 0
#define VXTEST_COUNT(name) +1
    OS2_SYSCALL_ENTRIES(VXTEST_COUNT)
#undef VXTEST_COUNT
    ;

// Expanded from the same list as the enum Call, so a Call's value is the index of its name.
const char *const kNames[] = {
#define VXTEST_NAME(name) #name,
    OS2_SYSCALL_ENTRIES(VXTEST_NAME)
#undef VXTEST_NAME
};

// The entries whose first argument is a descriptor (the others take a path, a pid or none).
bool TakesDescriptor(Call call) {
    // A descriptor call absent from this list would get no path in CallSeen, so onPath could not
    // match it.
    switch (call) {
    case Call::close: case Call::read: case Call::write: case Call::lseek: case Call::fstat:
    case Call::ftruncate: case Call::lockRecord: case Call::fsync: case Call::fchmod: case Call::flock:
    case Call::fcntl: case Call::bind: case Call::connect:
        return true;
    default:
        return false;
    }
}

// Guards gActive and the states it points to. It is not recursive: accepts and told run while it
// is held, so calling a wrapped entry, a setter or calls() from them would deadlock.
std::mutex gLock;
FailCall::State *gActive[kCallCount] = {};

// Sorts an argument by its type at compile time; buffers and structure pointers match neither
// branch and are dropped.
template <typename A> void NoteOne(CallSeen &seen, A argument) {
    if constexpr (std::is_same_v<A, const char *>) {
        if (argument != nullptr) seen.paths.push_back(argument);
    } else if constexpr (std::is_integral_v<A>) {
        // Argument order is kept: lseek gives {descriptor, offset, whence}, which RecordHit in
        // fault_injection.cpp relies on.
        seen.numbers.push_back(static_cast<long long>(argument));
    }
}

// What the wrapper of this call does.
struct Verdict {
    bool fails = false;
    int error = 0;
    bool afterTheRealCall = false;
    // A copy of the entries, so the wrapper can use it without the lock, even after the state is
    // deleted.
    Os2Syscalls next{};
};

template <typename... A> Verdict Decide(Call call, A... arguments) {
    std::lock_guard<std::mutex> hold(gLock);
    Verdict verdict;
    FailCall::State *state = gActive[static_cast<int>(call)];
    // Another thread may have fetched the wrapper's pointer just before the destructor restored
    // the table; its call still has to go somewhere.
    if (state == nullptr) {
        verdict.next = Os2RealSyscalls();
        return verdict;
    }
    verdict.next = state->saved;
    CallSeen seen;
    seen.call = call;
    (NoteOne(seen, arguments), ...);
    if (TakesDescriptor(call) && !seen.numbers.empty()) {
        seen.descriptor = static_cast<int>(seen.numbers.front());
        // Read from /proc only where someone looks at it.
        if (state->accepts || state->told) seen.paths.insert(seen.paths.begin(), DescriptorPath(seen.descriptor));
    }
    // A rejected call returns before the counter moves, so k counts accepted calls only.
    if (state->accepts && !state->accepts(seen)) return verdict;
    int k = ++state->counted;
    // With first 3 and count 2, calls 3 and 4 fail and 5 does not (5 - 3 is not below 2).
    // Subtracting avoids the overflow that first + count would have with count at INT_MAX.
    verdict.fails = k >= state->first && k - state->first < state->count;
    if (!verdict.fails) return verdict;
    ++state->failed;
    verdict.error = state->error;
    verdict.afterTheRealCall = state->afterTheRealCall;
    // Runs before the real call, if one is made, and before errno is set, so told sees the earlier
    // file position and cannot disturb the reported error.
    if (state->told) state->told(seen);
    return verdict;
}

template <typename R> R FailedResult(Call call, int error) {
    if constexpr (std::is_pointer_v<R>) {
        errno = error;
        return nullptr;
    } else {
        if (call == Call::spawn) return static_cast<R>(error); // its result, errno left alone
        errno = error;
        return static_cast<R>(-1);
    }
}

template <typename Fn> struct Wrapper;
// Takes the entry's signature apart so that Through matches it exactly. A plain function pointer
// carries no state, hence the call and member are template arguments and the rule is looked up in
// gActive.
template <typename R, typename... A> struct Wrapper<R (*)(A...)> {
    template <Call C, R (*Os2Syscalls::*M)(A...)> static R Through(A... arguments) {
        Verdict verdict = Decide(C, arguments...);
        if (!verdict.fails) return (verdict.next.*M)(arguments...);
        // The result is discarded; FailedResult then overwrites whatever errno this call left.
        if (verdict.afterTheRealCall) (verdict.next.*M)(arguments...);
        return FailedResult<R>(C, verdict.error);
    }
};

// The switch turns a run-time Call into the compile-time arguments Through needs.
void Install(Call call, Os2Syscalls &table) {
    switch (call) {
#define VXTEST_INSTALL(name)                                                                                 \
    case Call::name:                                                                                         \
        table.name = &Wrapper<decltype(Os2Syscalls::name)>::template Through<Call::name, &Os2Syscalls::name>; \
        break;
        OS2_SYSCALL_ENTRIES(VXTEST_INSTALL)
#undef VXTEST_INSTALL
    }
}

void CopyEntry(Call call, Os2Syscalls &to, const Os2Syscalls &from) {
    switch (call) {
#define VXTEST_COPY(name)                                                                                    \
    case Call::name:                                                                                         \
        to.name = from.name;                                                                                 \
        break;
        OS2_SYSCALL_ENTRIES(VXTEST_COPY)
#undef VXTEST_COPY
    }
}

} // namespace

const char *CallName(Call call) { return kNames[static_cast<int>(call)]; }

// Leaves *call untouched when no entry has that name.
bool CallNamed(const std::string &name, Call *call) {
    for (int i = 0; i < kCallCount; ++i) {
        if (name == kNames[i]) {
            *call = static_cast<Call>(i);
            return true;
        }
    }
    return false;
}

FailCall::FailCall(Call call, int error) : FailCall({call}, error) {}

FailCall::FailCall(std::initializer_list<Call> calls, int error) : state_(new State) {
    state_->calls = calls;
    state_->error = error;
    Os2Syscalls &table = Os2SyscallTable();
    std::lock_guard<std::mutex> hold(gLock);
    for (Call call : calls) {
        FailCall::State *&active = gActive[static_cast<int>(call)];
        // A call listed twice in calls ends here too. Saving an entry that is already wrapped
        // would store the wrapper as its own successor and recurse without end.
        if (active != nullptr) {
            std::fprintf(stderr, "FailCall: %s is failed twice at once\n", CallName(call));
            std::abort();
        }
        active = state_;
        // Must precede Install, which overwrites the entry being saved.
        CopyEntry(call, state_->saved, table);
        Install(call, table);
    }
}

FailCall::~FailCall() {
    {
        Os2Syscalls &table = Os2SyscallTable();
        std::lock_guard<std::mutex> hold(gLock);
        for (Call call : state_->calls) {
            // Restores what the entry held at construction, so helpers nested on one entry must
            // end in reverse order.
            CopyEntry(call, table, state_->saved);
            gActive[static_cast<int>(call)] = nullptr;
        }
    }
    // Outside the block, so the lock is released first; with gActive cleared, no wrapper can find
    // the state any more.
    delete state_;
}

FailCall &FailCall::onCall(int k) {
    std::lock_guard<std::mutex> hold(gLock);
    state_->first = k;
    // Resets the length too, so times() belongs after this: onCall(3).times(2) fails calls 3 and
    // 4, the reverse order only call 3.
    state_->count = 1;
    return *this;
}

FailCall &FailCall::fromCall(int k) {
    std::lock_guard<std::mutex> hold(gLock);
    state_->first = k;
    state_->count = INT_MAX;
    return *this;
}

FailCall &FailCall::times(int n) {
    std::lock_guard<std::mutex> hold(gLock);
    // Zero makes no call fail while counting goes on, which is how CountCalls works.
    state_->count = n;
    return *this;
}

FailCall &FailCall::onPath(const std::string &path) {
    return onPathIf([path](const std::string &named) { return named == path; });
}

FailCall &FailCall::onPathIf(std::function<bool(const std::string &path)> accepts) {
    // Built on onlyIf, which holds a single filter: the last of onPath, onPathIf and onlyIf
    // replaces the others. One matching path is enough when a call names several.
    return onlyIf([accepts](const CallSeen &seen) {
        for (const std::string &path : seen.paths)
            if (accepts(path)) return true;
        return false;
    });
}

FailCall &FailCall::onlyIf(std::function<bool(const CallSeen &)> accepts) {
    std::lock_guard<std::mutex> hold(gLock);
    state_->accepts = std::move(accepts);
    return *this;
}

FailCall &FailCall::afterTheRealCall() {
    std::lock_guard<std::mutex> hold(gLock);
    state_->afterTheRealCall = true;
    return *this;
}

FailCall &FailCall::onFailure(std::function<void(const CallSeen &)> told) {
    std::lock_guard<std::mutex> hold(gLock);
    state_->told = std::move(told);
    return *this;
}

int FailCall::calls() const {
    std::lock_guard<std::mutex> hold(gLock);
    return state_->counted;
}

int FailCall::failures() const {
    std::lock_guard<std::mutex> hold(gLock);
    return state_->failed;
}

} // namespace vxtest
