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

} // namespace vxtest
