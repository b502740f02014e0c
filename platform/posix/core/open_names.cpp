// The host names of the handles DosOpen made; see open_names.h.
#include "open_names.h"

#include <map>
#include <mutex>

namespace {

// Maps open descriptors to the host paths they were opened by, with one mutex held across each
// access to the map.
std::mutex gMutex;
std::map<int, std::string> gNames;

} // namespace

void Os2RememberOpenName(int fd, const std::string &hostPath) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Assigned rather than inserted: the system reuses descriptor numbers, and insert would keep a
    // stale name.
    gNames[fd] = hostPath;
}

void Os2ForgetOpenName(int fd) {
    std::lock_guard<std::mutex> lock(gMutex);
    gNames.erase(fd);
}

bool Os2OpenName(int fd, std::string &hostPath) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gNames.find(fd);
    if (it == gNames.end()) return false;
    // Copied while locked, as another thread may erase the entry afterwards.
    hostPath = it->second;
    return true;
}
