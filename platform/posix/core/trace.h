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
