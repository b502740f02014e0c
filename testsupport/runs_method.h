// A compression method that only the tests know, added to the archive's method table through
// its hook for tests: "runs", number 0x7E01, whose data are pairs of a count less one and a
// byte, for runs of 1 to 256 equal bytes. It shows that a method is one row of the table and
// its codec: vxa lists, tests, extracts and makes it without a word about it in its commands.
#pragma once

#include <stdint.h>
#include <string>

namespace vxtest {

const uint16_t RUNS_METHOD = 0x7E01;

// Adds "runs" to the method table, once; true when it is there.
bool AddRunsMethod();

// data in the form of "runs".
std::string RunsOf(const std::string &data);

} // namespace vxtest
