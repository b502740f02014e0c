// What this process has open, from /proc/self/fd: for tests that check that a call leaves no
// descriptor behind, and for fault injectors that pick a call by the file it is made on.
#pragma once

#include <string>

namespace vxtest {

// How many descriptors this process has open; -1 when /proc/self/fd cannot be read.
int OpenDescriptorCount();
// The path an open descriptor refers to; empty when it has none.
std::string DescriptorPath(int fd);

} // namespace vxtest
