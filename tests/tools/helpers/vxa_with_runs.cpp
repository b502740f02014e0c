// vxa with the tests' "runs" method added to the method table before its main function runs:
// the commands, built as they are, meet a method that only the test support knows.
#include "testsupport/runs_method.h"

namespace {

const bool RUNS_ADDED = vxtest::AddRunsMethod();

} // namespace
