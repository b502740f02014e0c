// Reads the layer's OS2_TRACE file: one flat JSON object per line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vxtest {

// One traced call: every field as text (strings decoded, numbers as written, null as "null").
struct TraceRecord {
    std::map<std::string, std::string> fields;
    std::map<std::string, bool> isString; // which fields were JSON strings
    const std::string &operator[](const std::string &key) const;
    bool has(const std::string &key) const { return fields.count(key) != 0; }
    long long num(const std::string &key) const; // the field as a number
};

std::vector<TraceRecord> ReadTrace(const std::string &path);

// The records of one call, in file order.
std::vector<TraceRecord> TraceCalls(const std::vector<TraceRecord> &all, const std::string &call);

// Points OS2_TRACE at a new file named PREFIX-XXXXXX in $TMPDIR (or /tmp) for the rest of the
// test program, removed when it exits, and returns its path ("" when none could be made). The
// layer opens the trace at the first traced call of the process, so call it before main, from
// the initialiser of a namespace-scope variable.
std::string TraceThisProgram(const char *prefix);

} // namespace vxtest
