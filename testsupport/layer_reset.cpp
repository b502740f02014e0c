// The one reset of the layer the tests use, over the parts' own hooks.
#include "testsupport/layer_reset.h"

#include "platform/pm/core/pm_inspect.h"
#include "platform/posix/core/hostpath.h"
#include "platform/posix/core/syscalls.h"
#include "platform/posix/profile/profile.h"

namespace vxtest {

void ResetLayerForTests() {
    Os2ResetSyscallsForTests();
    Os2ResetDrivesForTests();
    Os2ResetProfileForTests();
    PmResetForTests(); // with its settings
}

} // namespace vxtest
