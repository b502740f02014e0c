// DosStartSession: a child program per session, and a watcher thread per session that reaps
// it and reports its end to the termination queue.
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
#include <csignal>
#include <cstddef>
#include <cstring>
#include <new>
#include <pthread.h>
#include <spawn.h>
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

struct Watch {
    pid_t pid;
    USHORT sessionId;
    std::string termQueue; // empty: nobody is told
    bool related;          // ends with this process
};

USHORT ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<USHORT>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return static_cast<USHORT>(kSignalExitBase + WTERMSIG(status));
    return kUnknownExitCode;
}

void *WatchSession(void *arg) {
    Watch *watch = static_cast<Watch *>(arg);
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
    delete watch;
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

std::vector<char *> CStrings(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

APIRET Spawn(ChildCommand &command, pid_t &pid) {
    std::vector<char *> argv = CStrings(command.argv);
    std::vector<char *> envp = CStrings(command.env);
    // The child starts with every signal at its default and none blocked, whatever this
    // process and its calling thread had set.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // glibc's posix_spawn reports a failed exec as its result.
    int err = Os2SyscallTable().spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (err == 0) return NO_ERROR;
    return err == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Os2ErrorFromErrno(err);
}

void StopAtOnce(pid_t pid) {
    const Os2Syscalls &sys = Os2SyscallTable();
    sys.kill(pid, SIGKILL);
    while (sys.waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A session nobody watches would never be reported; rather than leave the caller waiting for
// ever, such a child is stopped at once.
APIRET StartWatcher(pid_t pid, USHORT sessionId, const std::string &termQueue, bool related) {
    Watch *watch = new (std::nothrow) Watch{pid, sessionId, termQueue, related};
    pthread_t thread;
    int err = watch == nullptr ? ENOMEM : ::pthread_create(&thread, nullptr, WatchSession, watch);
    if (err == 0) {
        ::pthread_detach(thread);
        return NO_ERROR;
    }
    delete watch;
    StopAtOnce(pid);
    if (related) Os2ForgetRelatedChild(pid);
    return ERROR_NOT_ENOUGH_MEMORY;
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

    ChildCommand command;
    Os2SettleTempVariables(); // the child's environment carries them
    APIRET rc = BuildChildCommand(sd.PgmName, reinterpret_cast<const char *>(sd.PgmInputs), command);
    if (rc != NO_ERROR) return rc;
    bool related = sd.Related == SSF_RELATED_CHILD;
    if (related) Os2CatchEndSignals(); // a related child ends with this process, however it ends
    pid_t pid = 0;
    // The child and the record of it together: a signal's end between the two would miss it.
    ULONG nesting = 0;
    DosEnterMustComplete(&nesting);
    rc = Spawn(command, pid);
    bool recorded = rc != NO_ERROR || !related || Os2AddRelatedChild(pid);
    DosExitMustComplete(&nesting);
    if (rc != NO_ERROR) return rc;
    if (!recorded) { // this process is ending its children already
        StopAtOnce(pid);
        return ERROR_INTERRUPT;
    }
    USHORT sessionId = static_cast<USHORT>(gNextSessionId.fetch_add(1));
    rc = StartWatcher(pid, sessionId, reportEnd ? termQ : "", related);
    if (rc != NO_ERROR) return rc;
    if (pidSession != nullptr) *pidSession = sessionId;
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
