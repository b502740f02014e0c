// One JSON line per traced call into the file named by OS2_TRACE.
//
//   TraceLine t("DosDelete");
//   t.Str("path", path);
//   t.Result(rc);          // writes the whole line in one write(2) with O_APPEND, or drops it
//
// When OS2_TRACE is unset, TraceLine does nothing and costs one branch per call.
#pragma once

#include <string>

bool TraceEnabled();

class TraceLine {
public:
    explicit TraceLine(const char *call);
    TraceLine(const TraceLine &) = delete;
    TraceLine &operator=(const TraceLine &) = delete;

    TraceLine &Str(const char *key, const char *value); // null is written as null
    TraceLine &Bytes(const char *key, const char *data, size_t length);
    TraceLine &Num(const char *key, long long value);
    TraceLine &Null(const char *key);
    void Result(long long value); // ends and writes the line; call once

private:
    void Key(const char *key);
    bool on_;
    std::string line_;
};

// Lines that could not be written at once (a FIFO whose reader stopped reading, a full disk)
// are dropped, never waited for. At the end of the process one line on standard error tells
// how many, if any: "os2: OS2_TRACE: N trace lines dropped: ...", unless standard error has no
// room for it at once. Called at the normal end and by the end by a signal; counts again from 0.
void TraceReportDropped();

// Appends a JSON string literal for the bytes to out (0x80 and above as \u00XX).
void TraceAppendJsonString(std::string &out, const char *data, size_t length);

// Which calls are traced. An OS/2 call of <os2.h> writes a line when it changes something that
// outlives the call and that someone outside the program's own memory could see: the file system (a
// file created, deleted, moved, its attributes set; a directory made or removed; and every DosOpen,
// for reading too, since its line names the file the handle's calls work on), a process or thread
// (started), the library path, the current drive or directory, a queue (made, opened, read,
// written, closed), the profile (written), or a window (made, changed, destroyed, shown, a message
// posted to it). Every other call is exempt for one of the reasons of TraceExemption, and is named
// with it below; a call that fits no reason, or changes something as well as reading, is traced. A
// new call goes in one of the two tables (tests/platform/trace checks that every call of <os2.h> is
// in exactly one, and that each traced call writes its line with exactly its fields). io.h's C
// runtime is no OS/2 call and not traced.
enum class TraceExemption {
    Query,        // reads state and changes nothing
    OpenHandle,   // works through a handle whose DosOpen line names the file and its mode; a line
                  // per block read or written would make the trace as long as the data
    OwnProcess,   // changes only the calling process's own bookkeeping (its exit list, must-complete
                  // sections, anchor block, message queue, a sleep): nothing another process sees
    MessageLoop,  // runs once per message; what a message changes is traced by the call that changes it
};

// A traced call and the fields of its line, in the order written, between "pid" and "result".
// Paths and names are strings (null for a null pointer), handles, flags and sizes numbers.
struct TracedCall {
    const char *call;
    const char *fields; // separated by spaces
};

inline constexpr TracedCall kTracedCalls[] = {
    // the file system
    {"DosOpen", "path size attributes flags mode handle action"}, // handle and action null unless opened
    {"DosDelete", "path"},
    {"DosSetPathInfo", "path level attributes"}, // attributes null without a whole FILESTATUS3
    {"DosCreateDir", "path"},
    {"DosDeleteDir", "path"},
    {"DosMove", "old new"},
    // the current drive and directory, the library path
    {"DosSetDefaultDisk", "disk"},
    {"DosSetCurrentDir", "path"},
    {"DosSetExtLIBPATH", "path flags"},
    // processes and threads
    {"DosCreateThread", "flags stack"},
    {"DosStartSession",
     "related fgbg traceopt title program inputs termq inheritopt sessiontype pgmcontrol"},
    // queues
    {"DosCreateQueue", "name flags"},
    {"DosOpenQueue", "name"},
    {"DosReadQueue", "wait"},
    {"DosWriteQueue", "request size priority"},
    {"DosCloseQueue", ""},
    // the profile
    {"PrfWriteProfileString", "app key value"},
    // windows
    {"WinCreateStdWindow", "parent style fcf clientClass title clientStyle module id client"},
    {"WinCreateWindow", "parent class text style x y cx cy owner behind id"},
    {"WinSetPresParam", "hwnd id size value"},
    {"WinSetWindowText", "hwnd text"},
    {"WinSetWindowPos", "hwnd behind x y cx cy fl"},
    {"WinPostMsg", "hwnd msg mp1 mp2"},
    {"WinDestroyWindow", "hwnd"},
    {"WinMessageBox", "parent owner text title id style"},
};

struct ExemptCall {
    const char *call;
    TraceExemption reason;
};

inline constexpr ExemptCall kExemptCalls[] = {
    {"DosQueryPathInfo", TraceExemption::Query},
    {"DosFindFirst", TraceExemption::Query},
    {"DosFindNext", TraceExemption::Query},
    {"DosFindClose", TraceExemption::Query},
    {"DosQueryCurrentDisk", TraceExemption::Query},
    {"DosQueryCurrentDir", TraceExemption::Query},
    {"DosScanEnv", TraceExemption::Query},
    {"DosQueryExtLIBPATH", TraceExemption::Query},
    {"DosGetInfoBlocks", TraceExemption::Query},
    {"DosQueryModuleName", TraceExemption::Query},
    {"WinQuerySysValue", TraceExemption::Query},
    {"PrfQueryProfileString", TraceExemption::Query},
    {"DosRead", TraceExemption::OpenHandle},
    {"DosWrite", TraceExemption::OpenHandle},
    {"DosSetFilePtr", TraceExemption::OpenHandle},
    {"DosSetFileLocks", TraceExemption::OpenHandle},
    {"DosClose", TraceExemption::OpenHandle},
    {"DosSleep", TraceExemption::OwnProcess},
    {"DosExitList", TraceExemption::OwnProcess},
    {"DosEnterMustComplete", TraceExemption::OwnProcess},
    {"DosExitMustComplete", TraceExemption::OwnProcess},
    {"WinInitialize", TraceExemption::OwnProcess},
    {"WinTerminate", TraceExemption::OwnProcess},
    {"WinCreateMsgQueue", TraceExemption::OwnProcess},
    {"WinDestroyMsgQueue", TraceExemption::OwnProcess},
    {"WinGetMsg", TraceExemption::MessageLoop},
    {"WinDispatchMsg", TraceExemption::MessageLoop},
};
