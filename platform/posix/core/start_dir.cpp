// The start directory; see start_dir.h.
#include "start_dir.h"

#include <climits>
#include <unistd.h>

namespace {

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

} // namespace

const std::string &Os2StartDirectory() {
    static const std::string directory = CurrentDirectory();
    return directory;
}

namespace {

// Asked for while the program loads, before main runs and so before any change of directory.
[[maybe_unused]] const std::string &gStartDirectoryAtLoad = Os2StartDirectory();

} // namespace

std::string Os2PathFromStart(const std::string &path) {
    const std::string &start = Os2StartDirectory();
    if (path.empty() || path[0] == '/' || start.empty()) return path;
    return start.back() == '/' ? start + path : start + "/" + path;
}
