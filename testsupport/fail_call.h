// The one way tests inject a fault into the layer: entries of its call table fail by name,
// the k-th time, n times in a row or for one path, with a chosen errno, until the helper goes
// out of scope and the entries it changed are put back.
//
//   vxtest::FailCall full(vxtest::Call::write, ENOSPC);  // every write fails from now on
//   full.onCall(3);                                       // no: only the third one
//
// A sweep fails call k for k = 1, 2, ... until calls() stays below k: the operation made no
// k-th call, so it ran to the end unhurt.
//
// Two faults lie outside the table and keep their own seams: failed allocations (link-time
// wrappers in tests/faults/fault_injection.cpp) and a full disk in the real stub run as a
// child process (tests/faults/helpers/disk_full_preload.cpp, preloaded into it).
#pragma once

#include "platform/posix/core/syscalls.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vxtest {

// The entries of the layer's call table, by their names there.
enum class Call {
#define VXTEST_CALL_ENUMERATOR(name) name,
    OS2_SYSCALL_ENTRIES(VXTEST_CALL_ENUMERATOR)
#undef VXTEST_CALL_ENUMERATOR
};
const char *CallName(Call call);
// The entry named name ("unlink"); false when there is none.
bool CallNamed(const std::string &name, Call *call);

// One call as the fault sees it.
struct CallSeen {
    Call call;
    std::vector<std::string> paths; // the host paths it names; for a descriptor, the file's path
    int descriptor = -1;            // the descriptor it works on, when it takes one first
    std::vector<long long> numbers; // its integer arguments, in order (flags, offsets, ...)
};

class FailCall {
public:
    // From now on every call of call (of any of calls, counted together) fails with error.
    // A failed call returns -1 (a null pointer where the entry returns one) with errno set;
    // spawn returns the error number itself, as its entry does.
    FailCall(Call call, int error);
    FailCall(std::initializer_list<Call> calls, int error);
    ~FailCall();
    FailCall(const FailCall &) = delete;
    FailCall &operator=(const FailCall &) = delete;

    // Only the k-th counted call fails (from 1).
    FailCall &onCall(int k);
    // Every counted call from the k-th on fails.
    FailCall &fromCall(int k);
    // n calls in a row fail, from the first that fails.
    FailCall &times(int n);
    // Only calls that name path (a descriptor open on it) are counted; the others go through.
    FailCall &onPath(const std::string &path);
    FailCall &onPathIf(std::function<bool(const std::string &path)> accepts);
    // Only calls accepts says yes to are counted.
    FailCall &onlyIf(std::function<bool(const CallSeen &)> accepts);
    // The real call is made, and its result replaced by the failure: a close that closes the
    // descriptor and still reports an error.
    FailCall &afterTheRealCall();
    // Told of each failure as it happens, before the caller is. It may not enter the table.
    FailCall &onFailure(std::function<void(const CallSeen &)> told);

    // The calls counted so far, and how many of them failed.
    int calls() const;
    int failures() const;

    struct State;

private:
    State *state_;
};

// Counts the calls of one entry (or several together) and fails none of them.
class CountCalls : public FailCall {
public:
    explicit CountCalls(Call call) : FailCall(call, 0) { times(0); }
    CountCalls(std::initializer_list<Call> calls) : FailCall(calls, 0) { times(0); }
};

// Replaces one entry with a function of the test's own while it lives: for calls that are
// watched or answered otherwise rather than failed (a short write, a frozen stat).
template <typename Fn> class ReplaceCall {
    template <typename T> struct Same { typedef T type; };

public:
    ReplaceCall(Fn Os2Syscalls::*entry, typename Same<Fn>::type with)
        : entry_(entry), saved_(Os2SyscallTable().*entry) {
        Os2SyscallTable().*entry = with;
    }
    ~ReplaceCall() { Os2SyscallTable().*entry_ = saved_; }
    ReplaceCall(const ReplaceCall &) = delete;
    ReplaceCall &operator=(const ReplaceCall &) = delete;

private:
    Fn Os2Syscalls::*entry_;
    Fn saved_;
};

} // namespace vxtest
