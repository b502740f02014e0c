// The process and its threads: DosGetInfoBlocks, DosQueryModuleName, DosCreateThread, DosSleep.
#define INCL_DOSPROCESS
#define INCL_DOSMODULEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "hostpath.h"
#include "syscalls.h"
#include "temp_variables.h"
#include "trace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <time.h>
#include <unistd.h>

// Presents the host process in OS/2 form: one process block with its command line and environment,
// one module handle for the program, and threads built on pthreads. The block and its two texts
// are built at the first request and shared by later ones, with just the process ids renewed. A
// new thread receives its procedure and argument in a small heap record that passes from creator
// to thread.
extern char **environ;

namespace {

constexpr HMODULE kProgramModule = 0x0001; // the one module there is: the program itself
constexpr ULONG kTypePresentationManager = 3;

// A running count, unrelated to the pthread handle; a failed creation uses up no number.
std::atomic<TID> gNextThreadId{2}; // 1 is the first thread

// "program\0arguments separated by blanks\0\0", as OS/2 lays out the command line.
std::string CommandBlock() {
    std::string raw;
    int fd = Os2SyscallTable().open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = Os2SyscallTable().read(fd, buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<size_t>(n));
        Os2SyscallTable().close(fd);
    }
    std::string block;
    // The kernel ends each argument with a zero: "prog\0a\0b\0" becomes "prog\0a b\0\0". If the
    // file could not be read, raw is empty and the block is three zeros.
    size_t first = raw.find('\0');
    block = raw.substr(0, first);
    block += '\0';
    if (first != std::string::npos && first + 1 < raw.size()) {
        std::string args = raw.substr(first + 1);
        // Drops the zero that ends the last argument, which would otherwise turn into a trailing
        // blank.
        if (!args.empty() && args.back() == '\0') args.pop_back();
        for (char &c : args) {
            if (c == '\0') c = ' ';
        }
        block += args;
    }
    block += '\0';
    block += '\0';
    return block;
}

// "NAME=value\0...\0\0", a copy of the environment at the first call.
std::string EnvironmentBlock() {
    std::string block;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        block += *e;
        block += '\0';
    }
    block += '\0';
    return block;
}

PIB *ProcessBlock() {
    // The process block is a function static, so its texts are built once even if threads race.
    // They must exist before it and must not be resized later, since it keeps pointers into them.
    Os2SettleTempVariables(); // before the environment block is copied
    static std::string command = CommandBlock();
    static std::string environment = EnvironmentBlock();
    static PIB pib = [] {
        PIB p{};
        p.pib_hmte = kProgramModule;
        p.pib_pchcmd = &command[0];
        p.pib_pchenv = &environment[0];
        p.pib_ultype = kTypePresentationManager;
        return p;
    }();
    pib.pib_ulpid = static_cast<ULONG>(::getpid()); // refreshed: a forked child has its own
    pib.pib_ulppid = static_cast<ULONG>(::getppid());
    return &pib;
}

struct ThreadStart {
    PFNTHREAD procedure;
    ULONG_PTR argument;
};

void *RunThread(void *raw) {
    // The record is copied and freed before the procedure runs, so nothing leaks if the procedure
    // ends the thread without returning.
    ThreadStart start = *static_cast<ThreadStart *>(raw);
    delete static_cast<ThreadStart *>(raw);
    start.procedure(start.argument);
    return nullptr;
}

// Raises the size to the pthread minimum, then rounds up to whole pages: with 4096-byte pages,
// 20000 becomes 5 pages, 20480, if the minimum is no larger.
size_t StackSizeFor(ULONG cbStack) {
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t size = cbStack < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : cbStack;
    return (size + page - 1) / page * page;
}

APIRET CreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack) {
    if (ptid == nullptr || pfn == nullptr) return ERROR_INVALID_PARAMETER;
    if (flag & CREATE_SUSPENDED) return ERROR_INVALID_PARAMETER; // nothing here resumes a thread
    ThreadStart *start = new (std::nothrow) ThreadStart{pfn, param};
    if (start == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached, because the pthread handle is not kept and no one could join the thread to release
    // its resources.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size of zero keeps the library's default stack.
    int err = cbStack > 0 ? pthread_attr_setstacksize(&attr, StackSizeFor(cbStack)) : 0;
    pthread_t thread;
    if (err == 0) err = pthread_create(&thread, &attr, RunThread, start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        // No thread was started, so the record still belongs to this function; after a successful
        // start RunThread frees it.
        delete start;
        return err == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    }
    *ptid = gNextThreadId++;
    return NO_ERROR;
}

} // namespace

extern "C" {

// Either pointer may be null when the caller wants just the other block. The process block is
// shared, so the caller must not free it.
APIRET APIENTRY DosGetInfoBlocks(PTIB *pptib, PPIB *pppib) {
    if (pptib != nullptr) *pptib = nullptr; // no thread block is kept
    if (pppib != nullptr) *pppib = ProcessBlock();
    return NO_ERROR;
}

APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
    if (hmod != kProgramModule) return ERROR_INVALID_HANDLE;
    if (pch == nullptr) return ERROR_INVALID_PARAMETER;
    char host[PATH_MAX];
    // readlink adds no closing zero, so one byte is held back for it.
    ssize_t n = Os2SyscallTable().readlink("/proc/self/exe", host, sizeof host - 1);
    if (n < 0) return ERROR_FILE_NOT_FOUND;
    host[n] = '\0';
    std::string os2Path;
    if (!HostPathToOs2(host, os2Path)) return ERROR_PATH_NOT_FOUND; // outside every mapped drive
    // The closing zero counts: "C:\APP\X.EXE" has 12 characters and needs a cbName of 13.
    if (os2Path.size() + 1 > cbName) return ERROR_BAD_LENGTH;
    std::memcpy(pch, os2Path.c_str(), os2Path.size() + 1);
    return NO_ERROR;
}

APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack) {
    APIRET rc = CreateThread(ptid, pfn, param, flag, cbStack);
    TraceLine("DosCreateThread").Num("flags", flag).Num("stack", cbStack).Result(rc);
    return rc;
}

APIRET APIENTRY DosSleep(ULONG msec) {
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    struct timespec left;
    left.tv_sec = static_cast<time_t>(msec / 1000);
    left.tv_nsec = static_cast<long>(msec % 1000) * 1000000L;
    // nanosleep writes the time still to go back into left, so a sleep cut short by a signal
    // resumes for the rest. A wait of 1500 starts as 1 second and 500000000 nanoseconds.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

} // extern "C"
