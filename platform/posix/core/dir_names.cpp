// The folded names of directories; see dir_names.h.
#include "dir_names.h"

#include "drives.h"
#include "layer_rules.h"
#include "syscalls.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// Bounds: a few directories, and names enough for the largest package (32767 entries) with
// room to spare, in all (a few megabytes); the least recently used directory goes first, and
// a directory with more names than that is read afresh for each lookup, as without keeping.
constexpr size_t kMaxListings = 8;
constexpr size_t kMaxKeptNames = size_t(1) << 16;

// What tells a directory unchanged.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    struct timespec ctime {};
};

bool SameTime(const struct timespec &a, const struct timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameStamp(const Stamp &a, const Stamp &b) {
    return a.dev == b.dev && a.ino == b.ino && SameTime(a.mtime, b.mtime) && SameTime(a.ctime, b.ctime);
}

Stamp StampOf(const struct stat &st) {
    Stamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

std::string Folded(const std::string &name) {
    std::string folded = name;
    for (char &c : folded) c = Os2FoldCase(c);
    return folded;
}

struct Listing {
    Stamp stamp;
    std::unordered_map<std::string, std::string> byFolded; // folded -> smallest name on disk
    unsigned long long lastUse = 0;

    void Add(const std::string &name) {
        auto inserted = byFolded.emplace(Folded(name), name);
        if (!inserted.second && std::strcmp(name.c_str(), inserted.first->second.c_str()) < 0)
            inserted.first->second = name;
    }
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, Listing> listings; // by host directory
    size_t names = 0;                                 // in all listings
    unsigned long long uses = 0;

    void Drop(std::unordered_map<std::string, Listing>::iterator it) {
        names -= it->second.byFolded.size();
        listings.erase(it);
    }
};

// Never destroyed: other threads may still look names up while the process exits.
Cache &TheCache() {
    static Cache *cache = new Cache;
    return *cache;
}

// Reads dir's names; false with errno set when it cannot be read, or, with errno 0, when it
// holds more names than a listing keeps.
bool ReadNames(const std::string &dir, Listing &listing) {
    const Os2Syscalls &sys = Os2SyscallTable();
    DIR *d = sys.opendir(dir.c_str());
    if (d == nullptr) return false;
    bool fits = true;
    errno = 0;
    while (struct dirent *e = sys.readdir(d)) {
        if (listing.byFolded.size() >= kMaxKeptNames) {
            fits = false;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) listing.Add(e->d_name);
    }
    int err = fits ? errno : 0;
    sys.closedir(d);
    errno = err;
    return fits && err == 0;
}

// A scan of dir without keeping it, for a directory too large to keep.
int ScanOnce(const std::string &dir, const std::string &name, std::string &found) {
    const Os2Syscalls &sys = Os2SyscallTable();
    DIR *d = sys.opendir(dir.c_str());
    if (d == nullptr) return errno;
    bool have = false;
    std::string best;
    while (struct dirent *e = sys.readdir(d)) {
        if (Os2CompareNames(e->d_name, name.c_str()) != 0) continue;
        if (!have || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
        have = true;
    }
    sys.closedir(d);
    if (!have) return ENOENT;
    found = best;
    return 0;
}

// Room for one more listing of size names.
void MakeRoom(Cache &cache, size_t size) {
    while (!cache.listings.empty() && (cache.listings.size() >= kMaxListings || cache.names + size > kMaxKeptNames)) {
        auto oldest = cache.listings.begin();
        for (auto it = cache.listings.begin(); it != cache.listings.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        cache.Drop(oldest);
    }
}

// dir's listing, read afresh when it is not kept or no longer matches stamp. Null with
// errno set when it cannot be read (0: too large to keep).
Listing *Current(Cache &cache, const std::string &dir, const Stamp &stamp) {
    auto it = cache.listings.find(dir);
    if (it != cache.listings.end() && SameStamp(it->second.stamp, stamp)) return &it->second;
    if (it != cache.listings.end()) cache.Drop(it);
    Listing fresh;
    fresh.stamp = stamp; // taken before the read: a change during it shows as a change after
    if (!ReadNames(dir, fresh)) return nullptr;
    MakeRoom(cache, fresh.byFolded.size());
    cache.names += fresh.byFolded.size();
    return &(cache.listings[dir] = std::move(fresh));
}

bool StillThere(const std::string &dir, const std::string &name) {
    struct stat st;
    return Os2SyscallTable().lstat(Os2JoinHostPath(dir, {name}).c_str(), &st) == 0;
}

} // namespace

int Os2FindFoldedName(const std::string &dir, const std::string &name, std::string &found) {
    const Os2Syscalls &sys = Os2SyscallTable();
    Cache &cache = TheCache();
    for (int look = 0; look < 2; ++look) {
        struct stat st;
        if (sys.stat(dir.c_str(), &st) != 0) return errno;
        std::lock_guard<std::mutex> lock(cache.mutex);
        Listing *listing = Current(cache, dir, StampOf(st));
        if (listing == nullptr) {
            if (errno != 0) return errno;
            return ScanOnce(dir, name, found);
        }
        listing->lastUse = ++cache.uses;
        auto hit = listing->byFolded.find(Folded(name));
        if (hit == listing->byFolded.end()) return ENOENT;
        if (StillThere(dir, hit->second)) {
            found = hit->second;
            return 0;
        }
        cache.Drop(cache.listings.find(dir)); // a name gone in the same tick as a change of ours: read again
    }
    return ScanOnce(dir, name, found);
}

void Os2NoteNewName(const std::string &hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash + 1 == hostPath.size()) return;
    std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
    Cache &cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.listings.find(dir);
    if (it == cache.listings.end()) return;
    struct stat st;
    if (Os2SyscallTable().stat(dir.c_str(), &st) != 0 || cache.names >= kMaxKeptNames) {
        cache.Drop(it);
        return;
    }
    size_t before = it->second.byFolded.size();
    it->second.Add(hostPath.substr(slash + 1));
    cache.names += it->second.byFolded.size() - before;
    it->second.stamp = StampOf(st);
}
