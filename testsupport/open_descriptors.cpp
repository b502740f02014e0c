// See open_descriptors.h.
#include "testsupport/open_descriptors.h"

#include <climits>
#include <cstdio>
#include <dirent.h>
#include <unistd.h>

namespace vxtest {

// Both functions look into /proc/self/fd: one counts its entries, the other resolves the link of a
// single entry.
int OpenDescriptorCount() {
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (dirent *e = ::readdir(dir)) count += e->d_name[0] != '.';
    ::closedir(dir);
    return count - 1; // the one the listing itself holds
}

std::string DescriptorPath(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator and cuts a longer target short, so the string is built from the
    // returned length.
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

} // namespace vxtest
