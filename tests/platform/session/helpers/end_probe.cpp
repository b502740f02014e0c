// Helper of the process-end tests: a program that ends as the test makes it, and says what its
// exit-list routines were told. Output is line by line, unbuffered.
//   end_probe plain             no exit list, no child: "ready", then waits for a signal
//   end_probe list return       routines added (and one removed), then main returns 7
//   end_probe list exit98       the same, then another thread calls exit(98)
//   end_probe list wait FILE    the same, then a thread keeps writing FILE (an OS/2 path) and
//                               main waits for a signal; the first routine sends SIGINT to the
//                               process and says whether FILE grew meanwhile
//   end_probe child PGM INPUTS  a related child session of PGM (an OS/2 path) with INPUTS:
//                               "child=PID", "ready", then waits for a signal
//   end_probe thread-child PGM INPUTS  the same, started from a thread that has ended by
//                               "ready"
//   end_probe late-trace        nothing traced before the end (OS2_TRACE set); its routine lets
//                               another thread make the first traced call, then makes one
//                               itself and says "traced"
//   end_probe must-complete FILE  a routine added; main says what leaving a section it is not
//                               in gives, enters a must-complete section twice ("inside 1 2"),
//                               waits there until FILE (an OS/2 path) exists, says "leaving",
//                               leaves both and waits for a signal
//   end_probe section-in-list   its routine enters and leaves a must-complete section and
//                               says "list CODE inside N"; main says "ready", waits for a signal
#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

const char *gGrowingFile = nullptr;
bool gFirstRoutine = true;

ULONG SizeOf(const char *path) {
    FILESTATUS3 status;
    return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR ? status.cbFile : 0;
}

// The first routine to run checks, in the wait mode, that a second signal and the writer are
// both held off.
void Report(const char *name, ULONG code) {
    std::printf("%s %lu\n", name, static_cast<unsigned long>(code));
    if (gFirstRoutine && gGrowingFile != nullptr) {
        ::kill(::getpid(), SIGINT);
        DosSleep(50); // a write under way when the end began has finished by now
        ULONG before = SizeOf(gGrowingFile);
        DosSleep(200);
        std::printf("grew %s\n", SizeOf(gGrowingFile) != before ? "yes" : "no");
    }
    gFirstRoutine = false;
}

const char *const kRoutineNames[] = {"first", "second", "third", "removed"};

// An exit-list routine of its own for each name; it ends as a routine must.
template <int N> void APIENTRY Routine(ULONG code) {
    Report(kRoutineNames[N], code);
    DosExitList(EXLST_EXIT, nullptr);
}
PFNEXITLIST const First = Routine<0>, Second = Routine<1>, Third = Routine<2>, Removed = Routine<3>;

[[noreturn]] void WaitForSignals() {
    for (;;) ::pause();
}

void APIENTRY ExitFromThread(ULONG_PTR) { std::exit(98); }

std::atomic<bool> gLateCallMayStart{false};

// Made to wait for the end, then the process's first traced call: the trace file opens then.
void LateTracedCall() {
    while (!gLateCallMayStart.load()) DosSleep(1);
    DosDelete("C:\\absent-1");
}

void APIENTRY TraceAfterALateFirstLine(ULONG) {
    gLateCallMayStart.store(true);
    DosSleep(100);
    DosDelete("C:\\absent-2");
    std::printf("traced\n");
    DosExitList(EXLST_EXIT, nullptr);
}

int LateTrace() {
    DosExitList(EXLST_ADD, TraceAfterALateFirstLine);
    std::thread late(LateTracedCall); // a thread of the host's, so that nothing is traced yet
    late.detach();
    std::printf("ready\n");
    WaitForSignals();
}

void APIENTRY Writer(ULONG_PTR) {
    HFILE h = 0;
    ULONG action = 0;
    if (DosOpen(gGrowingFile, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY, nullptr) != NO_ERROR)
        return;
    static const char block[4096] = {};
    for (;;) {
        ULONG written = 0;
        DosWrite(h, block, sizeof block, &written);
        DosSleep(1);
    }
}

void APIENTRY SayEnd(ULONG code) {
    std::printf("list %lu\n", static_cast<unsigned long>(code));
    DosExitList(EXLST_EXIT, nullptr);
}

int MustComplete(const char *file) {
    DosExitList(EXLST_ADD, SayEnd);
    ULONG outer = 0, inner = 0;
    std::printf("outside=%lu\n", static_cast<unsigned long>(DosExitMustComplete(&outer)));
    DosEnterMustComplete(&outer);
    DosEnterMustComplete(&inner);
    std::printf("inside %lu %lu\n", static_cast<unsigned long>(outer), static_cast<unsigned long>(inner));
    FILESTATUS3 status;
    while (DosQueryPathInfo(file, FIL_STANDARD, &status, sizeof status) != NO_ERROR) DosSleep(1);
    std::printf("leaving\n");
    DosExitMustComplete(&inner);
    DosExitMustComplete(&outer);
    WaitForSignals();
}

void APIENTRY SectionInList(ULONG code) {
    ULONG nesting = 0;
    DosEnterMustComplete(&nesting);
    std::printf("list %lu inside %lu\n", static_cast<unsigned long>(code), static_cast<unsigned long>(nesting));
    DosExitMustComplete(&nesting);
    DosExitList(EXLST_EXIT, nullptr);
}

int SectionInTheList() {
    DosExitList(EXLST_ADD, SectionInList);
    std::printf("ready\n");
    WaitForSignals();
}

int List(int argc, char **argv) {
    std::printf("outside=%lu\n", static_cast<unsigned long>(DosExitList(EXLST_EXIT, nullptr)));
    std::printf("invalid=%lu\n", static_cast<unsigned long>(DosExitList(0x10000 | EXLST_ADD, First)));
    std::printf("absent=%lu\n", static_cast<unsigned long>(DosExitList(EXLST_REMOVE, Removed)));
    // Order byte 0x80 runs after 0x00; of one order, the routine added last runs first.
    DosExitList(0x8000 | EXLST_ADD, First);
    DosExitList(EXLST_ADD, Second);
    DosExitList(EXLST_ADD, Removed);
    DosExitList(EXLST_ADD, Third);
    DosExitList(EXLST_REMOVE, Removed);
    const char *how = argc > 2 ? argv[2] : "return";
    if (std::strcmp(how, "exit98") == 0) {
        TID tid = 0;
        DosCreateThread(&tid, ExitFromThread, 0, 0, 65536);
        WaitForSignals();
    }
    if (std::strcmp(how, "wait") == 0 && argc > 3) {
        gGrowingFile = argv[3];
        TID tid = 0;
        DosCreateThread(&tid, Writer, 0, 0, 65536);
        while (SizeOf(gGrowingFile) == 0) DosSleep(1);
        std::printf("ready\n");
        WaitForSignals();
    }
    return 7;
}

// Starts the session from a thread of its own, which ends before "ready" when fromThread.
int Child(int argc, char **argv, bool fromThread) {
    if (argc < 3) return 2;
    STARTDATA sd = {};
    sd.Length = STARTDATA_LENGTH_FULL;
    sd.Related = SSF_RELATED_CHILD;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmName = argv[2];
    sd.PgmInputs = reinterpret_cast<PBYTE>(argc > 3 ? argv[3] : const_cast<char *>(""));
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    ULONG session = 0;
    PID pid = 0;
    APIRET rc = NO_ERROR;
    if (fromThread) {
        std::thread starter([&] { rc = DosStartSession(&sd, &session, &pid); });
        starter.join();
        DosSleep(200); // time for a death signal bound to that thread to arrive
    } else {
        rc = DosStartSession(&sd, &session, &pid);
    }
    if (rc != NO_ERROR) {
        std::printf("start=%lu\n", static_cast<unsigned long>(rc));
        return 1;
    }
    std::printf("child=%lu\nready\n", static_cast<unsigned long>(pid));
    WaitForSignals();
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "plain") == 0) {
        std::printf("ready\n");
        WaitForSignals();
    }
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return List(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "child") == 0) return Child(argc, argv, false);
    if (argc >= 2 && std::strcmp(argv[1], "thread-child") == 0) return Child(argc, argv, true);
    if (argc >= 2 && std::strcmp(argv[1], "late-trace") == 0) return LateTrace();
    if (argc >= 3 && std::strcmp(argv[1], "must-complete") == 0) return MustComplete(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "section-in-list") == 0) return SectionInTheList();
    std::fprintf(stderr, "usage: end_probe plain | list return|exit98|wait FILE | [thread-]child PGM INPUTS | late-trace | "
                         "must-complete FILE | section-in-list\n");
    return 2;
}
