// Puts the personality layer back into the state a fresh process finds it in, for tests that
// change its environment or its call table between steps.
#pragma once

namespace vxtest {

// Real system calls in the call table; forgets the drive map and current directories, the
// profile's location, every window and queue, and the PM backend and settings, so that the
// next call reads OS2_DRIVES, OS2_USER_INI, OS2_PM and the working directory again.
// No other thread may be inside the layer.
void ResetLayerForTests();

} // namespace vxtest
