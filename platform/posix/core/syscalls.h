// The POSIX calls of the layer (files, the profile, queue names, sessions), through one table
// that tests may change.
//
//   Os2SyscallTable().read = FailingRead;   // every later read of the layer calls it
//   Os2ResetSyscallsForTests();             // back to the real functions
//
// Os2RealSyscalls() keeps the real functions, so a replacement can pass calls through
// (fail the k-th read, let the others happen); tests do that through testsupport/fail_call.h. Outside the table on purpose: the trace's lines,
// the end-signal handler's pipe, the Presentation Manager's wake-up counters and its display
// connection (a held or failed wake-up would stop the message loop that shows the error), and
// calls no fault is worth making in (getpid, sigaction, threads, the start directory read
// before main).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

struct Os2Syscalls {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buffer, size_t count);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat *st);
    int (*stat)(const char *path, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*ftruncate)(int fd, off_t length);
    int (*unlink)(const char *path);
    int (*mkdir)(const char *path, mode_t mode);
    int (*rmdir)(const char *path);
    int (*chdir)(const char *path);
    char *(*getcwd)(char *buffer, size_t size);
    ssize_t (*readlink)(const char *path, char *buffer, size_t size);
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
    int (*renameNoReplace)(const char *from, const char *to); // fails with EEXIST when to exists
    int (*lockRecord)(int fd, int cmd, struct flock *lock);     // fcntl's F_OFD_SETLK and kin
    int (*rename)(const char *from, const char *to);          // replaces to
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*flock)(int fd, int operation);
    int (*fcntl)(int fd, int cmd, int arg);                   // F_GETFL, F_SETFL
    int (*access)(const char *path, int mode);
    int (*pipe)(int fds[2], int flags);                       // pipe2
    int (*socket)(int domain, int type, int protocol);
    int (*bind)(int fd, const struct sockaddr *address, socklen_t length);
    int (*connect)(int fd, const struct sockaddr *address, socklen_t length);
    // Os2StartProgram: 0, or the error number as its result (errno is left alone).
    int (*spawn)(pid_t *pid, const char *path, char *const argv[], char *const envp[], bool endsWithStarter);
    pid_t (*waitpid)(pid_t pid, int *status, int options);
    int (*kill)(pid_t pid, int signal);
    int (*chmodNoFollow)(const char *path, mode_t mode); // fails on a symbolic link, never follows it
};

// Every entry by name, each once. The real table is built from this list, each entry getting
// the real function of its own name (syscalls.cpp), so that two entries cannot trade functions;
// the tests' fault helper wraps each entry from it. A new entry goes into the struct and here.
#define OS2_SYSCALL_ENTRIES(X)                                                                   \
    X(open) X(close) X(read) X(write) X(lseek) X(fstat) X(stat) X(lstat) X(ftruncate) X(unlink)    \
    X(mkdir) X(rmdir) X(chdir) X(getcwd) X(readlink) X(opendir) X(readdir) X(closedir)          \
    X(renameNoReplace) X(lockRecord) X(rename) X(fsync) X(fchmod) X(flock) X(fcntl) X(access)    \
    X(pipe) X(socket) X(bind) X(connect) X(spawn) X(waitpid) X(kill) X(chmodNoFollow)

// Fails to build unless LIST (a list in the form of OS2_SYSCALL_ENTRIES) names every member of
// Os2Syscalls exactly once: a name twice is a second enumerator of that name, a name that is no
// member does not compile, and a member left out leaves the count short.
#define OS2_CHECK_SYSCALL_LIST(LIST)                                                             \
    namespace os2_syscall_list_check {                                                           \
    enum class Listed {                                                                          \
        LIST(OS2_SYSCALL_LISTED_) kCount                                                         \
    };                                                                                           \
    LIST(OS2_SYSCALL_MEMBER_)                                                                    \
    static_assert(static_cast<unsigned>(Listed::kCount) * sizeof(void (*)()) == sizeof(Os2Syscalls), \
                  "every member of Os2Syscalls is listed once");                                 \
    }
#define OS2_SYSCALL_LISTED_(name) name,
#define OS2_SYSCALL_MEMBER_(name) static_assert(sizeof(&Os2Syscalls::name) > 0, #name " is a member");

// Starts path with argv and envp (fork and exec), every signal at its default and none blocked,
// whatever this process and its calling thread had set. With endsWithStarter the child gets
// SIGKILL as soon as the thread that called this ends (Linux's parent-death signal follows
// that thread, not the process), and is never started when the process is already gone. 0 or
// the error number: a failed exec is reported as its errno value, its child already reaped.
int Os2StartProgram(pid_t *pid, const char *path, char *const argv[], char *const envp[], bool endsWithStarter);

// The table every call of the layer goes through; change entries to inject faults.
Os2Syscalls &Os2SyscallTable();
// The real functions, unchanged.
const Os2Syscalls &Os2RealSyscalls();
// Puts the real functions back into every entry.
void Os2ResetSyscallsForTests();

// Once the process has begun to end (see held_syscalls.cpp), the table other threads get: its
// calls that create, write or remove wait for ever. Null for the ending thread and before.
Os2Syscalls *Os2HeldSyscalls();
// Begins that: from now on every other thread that enters the table for such a call waits
// there, as OS/2 ends a process's other threads before its exit list runs. Once only.
void Os2HoldOtherThreads();
// True on the thread that called Os2HoldOtherThreads: the one that runs the exit list.
bool Os2IsEndingThread();
// How a held thread waits, and any other that must never go on once the process ends.
[[noreturn]] void Os2WaitForEver();
