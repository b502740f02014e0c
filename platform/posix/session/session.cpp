// DosStartSession: a child program per session, and a watcher thread per session that starts
// it, reaps it and reports its end to the termination queue.
#define INCL_DOSSESMGR
#define INCL_DOSEXCEPTIONS
#define INCL_DOSERRORS
#include <os2.h>

#include "end_signals.h"
#include "errors.h"
#include "queue.h"
#include "related_children.h"
#include "session.h"
#include "syscalls.h"
#include "temp_variables.h"
#include "trace.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The record lengths OS/2 accepts, and how much of this host's record each one covers: a later
// field is present only from its length on.
struct RecordLength {
    USHORT length;
    size_t covered;
};
const RecordLength kRecordLengths[] = {
    {24, offsetof(STARTDATA, Environment)}, // through TermQ
    {30, offsetof(STARTDATA, SessionType)}, // through InheritOpt
    {32, offsetof(STARTDATA, IconFile)},    // through SessionType
    {50, offsetof(STARTDATA, Reserved)},    // through InitYSize
    {STARTDATA_LENGTH_FULL, sizeof(STARTDATA)},
};

// A child killed by a signal ends its session with this plus the signal number, as shells
// report it; OS/2 has no signals to tell apart.
const USHORT kSignalExitBase = 128;
// The child was reaped elsewhere (SIGCHLD ignored), so its status is unknown.
const USHORT kUnknownExitCode = 0xFFFF;

std::atomic<ULONG> gNextSessionId{1};

// One session, shared by the thread that starts it and its watcher, which starts the child
// itself and so outlives it: a related child gets the parent-death signal when its starting
// thread ends, and the watcher ends only once the child has been reaped.
struct Watch {
    ChildCommand command;
    USHORT sessionId = 0;
    std::string termQueue; // empty: nobody is told
    bool related = false;  // ends with this process

    std::mutex mutex;
    std::condition_variable settled;
    bool started = false; // the start below is known
    APIRET startResult = NO_ERROR;
    pid_t pid = 0;
};

USHORT ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<USHORT>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return static_cast<USHORT>(kSignalExitBase + WTERMSIG(status));
    return kUnknownExitCode;
}

std::vector<char *> CStrings(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

APIRET Spawn(ChildCommand &command, bool related, pid_t &pid) {
    std::vector<char *> argv = CStrings(command.argv);
    std::vector<char *> envp = CStrings(command.env);
    int err = Os2SyscallTable().spawn(&pid, argv[0], argv.data(), envp.data(), related);
    if (err == 0) return NO_ERROR;
    return err == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Os2ErrorFromErrno(err);
}

void StopAtOnce(pid_t pid) {
    const Os2Syscalls &sys = Os2SyscallTable();
    sys.kill(pid, SIGKILL);
    while (sys.waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the child and records it, and tells the starting thread how that went.
bool StartChild(Watch &watch) {
    pid_t pid = 0;
    APIRET rc = Spawn(watch.command, watch.related, pid);
    if (rc == NO_ERROR && watch.related && !Os2AddRelatedChild(pid)) { // this process is ending its children
        StopAtOnce(pid);
        rc = ERROR_INTERRUPT;
    }
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.started = true;
    watch.startResult = rc;
    watch.pid = pid;
    watch.settled.notify_all();
    return rc == NO_ERROR;
}

void *WatchSession(void *arg) {
    std::shared_ptr<Watch> *handed = static_cast<std::shared_ptr<Watch> *>(arg);
    std::shared_ptr<Watch> watch = *handed;
    delete handed;
    if (!StartChild(*watch)) return nullptr;
    int status = 0;
    pid_t got;
    while ((got = Os2SyscallTable().waitpid(watch->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    USHORT code = got == watch->pid ? ExitCodeOf(status) : kUnknownExitCode;
    if (watch->related) Os2ForgetRelatedChild(watch->pid);
    if (!watch->termQueue.empty()) {
        USHORT element[2] = {watch->sessionId, code};
        QueueWriteByName(watch->termQueue.c_str(), 0, element, sizeof element, 0);
    }
    return nullptr;
}

// The record as this call reads it: fields beyond Length count as zero.
APIRET ReadStartData(const STARTDATA *in, STARTDATA &sd) {
    sd = STARTDATA{};
    if (in == nullptr) return ERROR_INVALID_PARAMETER;
    for (const RecordLength &known : kRecordLengths) {
        if (known.length != in->Length) continue;
        std::memcpy(&sd, in, known.covered);
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

// The watcher starts the child; this thread waits until it knows how that went. A session
// nobody could watch is never started.
APIRET StartWatched(const std::shared_ptr<Watch> &watch, pid_t &pid) {
    std::shared_ptr<Watch> *handed = new (std::nothrow) std::shared_ptr<Watch>(watch);
    pthread_t thread;
    int err = handed == nullptr ? ENOMEM : ::pthread_create(&thread, nullptr, WatchSession, handed);
    if (err != 0) {
        delete handed;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    ::pthread_detach(thread);
    std::unique_lock<std::mutex> lock(watch->mutex);
    watch->settled.wait(lock, [&watch] { return watch->started; });
    pid = watch->pid;
    return watch->startResult;
}

APIRET StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) {
    if (sd.Related != SSF_RELATED_INDEPENDENT && sd.Related != SSF_RELATED_CHILD) return ERROR_INVALID_PARAMETER;
    if (sd.PgmName == nullptr) return ERROR_INVALID_PARAMETER; // OS/2 would start its shell; none here
    if (sd.Environment != nullptr) return ERROR_NOT_SUPPORTED;
    const char *termQ = reinterpret_cast<const char *>(sd.TermQ);
    bool reportEnd = sd.Related == SSF_RELATED_CHILD && termQ != nullptr && *termQ != '\0';
    if (reportEnd) {
        APIRET rc = QueueFindOwned(termQ);
        if (rc != NO_ERROR) return rc;
    }

    std::shared_ptr<Watch> watch(new (std::nothrow) Watch);
    if (watch == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    Os2SettleTempVariables(); // the child's environment carries them
    APIRET rc = BuildChildCommand(sd.PgmName, reinterpret_cast<const char *>(sd.PgmInputs), watch->command);
    if (rc != NO_ERROR) return rc;
    watch->related = sd.Related == SSF_RELATED_CHILD;
    watch->sessionId = static_cast<USHORT>(gNextSessionId.fetch_add(1));
    if (reportEnd) watch->termQueue = termQ;
    if (watch->related) Os2CatchEndSignals(); // a related child ends with this process, however it ends
    pid_t pid = 0;
    // The child and the record of it together: a signal's end between the two would miss it.
    ULONG nesting = 0;
    DosEnterMustComplete(&nesting);
    rc = StartWatched(watch, pid);
    DosExitMustComplete(&nesting);
    if (rc != NO_ERROR) return rc;
    if (pidSession != nullptr) *pidSession = watch->sessionId;
    if (ppid != nullptr) *ppid = static_cast<PID>(pid);
    return NO_ERROR;
}

} // namespace

APIRET APIENTRY DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid) {
    STARTDATA sd;
    APIRET rc = ReadStartData(psd, sd);
    TraceLine t("DosStartSession");
    t.Num("related", sd.Related).Num("fgbg", sd.FgBg).Num("traceopt", sd.TraceOpt);
    t.Str("title", sd.PgmTitle).Str("program", sd.PgmName);
    t.Str("inputs", reinterpret_cast<const char *>(sd.PgmInputs)).Str("termq", reinterpret_cast<const char *>(sd.TermQ));
    t.Num("inheritopt", sd.InheritOpt).Num("sessiontype", sd.SessionType).Num("pgmcontrol", sd.PgmControl);
    if (rc == NO_ERROR) rc = StartSession(sd, pidSession, ppid);
    t.Result(rc);
    return rc;
}
