// Makes the layer's queue and session calls in a process of its own and prints their results
// as key=value words, so that tests can hold names across processes and start sessions with
// settings (OS2_LX_LOADER, OS2_DRIVES, OS2_TRACE) read fresh.
//
//   session_driver hold NAME      create; wait for the end of standard input; close
//   session_driver exit NAME      create; end without closing
//   session_driver crash NAME     create; abort
//   session_driver create NAME    create; close
//   session_driver open NAME      open
//   session_driver start [--libpath DIR] [--after-end] [--fail CALL=ERRNO] PROGRAM INPUTS
//       the launch sequence: create and open the termination queue, start the program as a
//       related child session, read the termination element (with --after-end only once the
//       child has ended), close the queue. With --fail, the layer's CALL (spawn or pipe) fails
//       with ERRNO, and the driver says how many descriptors the start left open ("fds") and,
//       at the end, whether any child is left ("children")
#define INCL_DOS
#include <os2.h>

#include "platform/posix/core/syscalls.h"
#include "testsupport/fail_call.h"
#include "testsupport/open_descriptors.h"

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kTermQueue[] = "\\queues\\vornix_stub.que";

void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

APIRET Create(const char *name, HQUEUE &hq) {
    APIRET rc = DosCreateQueue(&hq, QUE_FIFO | QUE_CONVERT_ADDRESS, name);
    Print("create=%u\n", rc);
    return rc;
}

int Hold(const char *name) {
    HQUEUE hq = 0;
    if (Create(name, hq) != NO_ERROR) return 1;
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    Print("close=%u\n", DosCloseQueue(hq));
    return 0;
}

// "spawn=12": from now on that call of the layer fails with that errno value, to the end.
std::optional<vxtest::FailCall> gFault;

bool ArmFault(const std::string &fault) {
    size_t eq = fault.find('=');
    vxtest::Call call;
    if (eq == std::string::npos || !vxtest::CallNamed(fault.substr(0, eq), &call)) return false;
    gFault.emplace(call, std::atoi(fault.c_str() + eq + 1)); // to the end of the program
    return true;
}

bool HasChildren() {
    siginfo_t info;
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0; // ECHILD: none
}

// Waits until the watcher has reaped the child, so that the read starts after the end.
void WaitForEnd(PID pid) {
    while (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) DosSleep(10);
}

int Start(int argc, char **argv) {
    const char *libPath = nullptr;
    const char *fault = nullptr;
    bool afterEnd = false;
    int i = 2;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--libpath") == 0 && i + 1 < argc) libPath = argv[++i];
        else if (std::strcmp(argv[i], "--fail") == 0 && i + 1 < argc) fault = argv[++i];
        else if (std::strcmp(argv[i], "--after-end") == 0) afterEnd = true;
    }
    if (argc - i != 2) return 2;
    char *program = argv[i];
    char *inputs = argv[i + 1];
    if (libPath != nullptr) DosSetExtLIBPATH(libPath, BEGIN_LIBPATH);

    HQUEUE hq = 0, hq2 = 0;
    PID owner = 0;
    if (Create(kTermQueue, hq) != NO_ERROR) return 0; // as the launch does: nothing else happens
    APIRET rc = DosOpenQueue(&owner, &hq2, kTermQueue);
    Print("open=%u owner=%u self=%d\n", rc, owner, static_cast<int>(::getpid()));

    STARTDATA sd;
    std::memset(&sd, 0, sizeof sd);
    sd.Length = STARTDATA_LENGTH_FULL;
    sd.Related = SSF_RELATED_CHILD;
    sd.FgBg = SSF_FGBG_BACK;
    sd.TraceOpt = SSF_TRACEOPT_NONE;
    sd.PgmTitle = program;
    sd.PgmName = program;
    sd.PgmInputs = reinterpret_cast<PBYTE>(inputs);
    sd.TermQ = reinterpret_cast<PBYTE>(const_cast<char *>(kTermQueue));
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    sd.SessionType = SSF_TYPE_DEFAULT;
    char objectBuffer[CCHMAXPATH];
    sd.ObjectBuffer = objectBuffer;
    sd.ObjectBuffLen = sizeof objectBuffer;
    ULONG session = 0;
    PID pid = 0;
    if (fault != nullptr && !ArmFault(fault)) return 2;
    int fdsBefore = vxtest::OpenDescriptorCount();
    rc = DosStartSession(&sd, &session, &pid);
    Print("start=%u sid=%u pid=%u\n", rc, session, pid);
    if (fault != nullptr) Print("fds=%d\n", vxtest::OpenDescriptorCount() - fdsBefore);
    if (rc == NO_ERROR) {
        if (afterEnd) WaitForEnd(pid);
        REQUESTDATA request = {owner, 0xFFFFFFFFu};
        ULONG size = 0;
        PVOID data = nullptr;
        BYTE priority = 0;
        APIRET read = DosReadQueue(hq, &request, &size, &data, 0, DCWW_WAIT, &priority, 0);
        Print("read=%u request=%u size=%u", read, request.ulData, size);
        if (read == NO_ERROR && size == 2 * sizeof(USHORT)) {
            USHORT element[2];
            std::memcpy(element, data, sizeof element);
            Print(" session=%u code=%u", element[0], element[1]);
        }
        Print("\n");
    }
    Print("close=%u\n", DosCloseQueue(hq));
    if (fault != nullptr) Print("children=%d\n", HasChildren() ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: session_driver hold|exit|crash|create|open NAME | start [options] PROGRAM INPUTS\n");
        return 2;
    }
    std::string mode = argv[1];
    const char *name = argv[2];
    HQUEUE hq = 0;
    if (mode == "hold") return Hold(name);
    if (mode == "exit") return Create(name, hq) == NO_ERROR ? 0 : 1;
    if (mode == "crash") {
        Create(name, hq);
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    if (mode == "create") {
        if (Create(name, hq) == NO_ERROR) Print("close=%u\n", DosCloseQueue(hq));
        return 0;
    }
    if (mode == "open") {
        PID owner = 0;
        APIRET rc = DosOpenQueue(&owner, &hq, name);
        Print("open=%u owner=%u\n", rc, owner);
        return 0;
    }
    if (mode == "start") return Start(argc, argv);
    return 2;
}
