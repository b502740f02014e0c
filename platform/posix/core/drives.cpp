// The drive table, read once from OS2_DRIVES, and the current drive and directories.
#include "drives.h"

#include "errors.h"
#include "hostpath.h"
#include "layer_rules.h"
#include "syscalls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

// Maps OS/2 drive letters to host directories and remembers a current directory for each, along
// with the current drive. The table is filled on first use from the environment, and the start
// drive is then chosen from the host working directory. Public functions that touch the table take
// one mutex and work on it through LoadedTable. Paths are held as lists of components and joined
// into host or OS/2 text when needed. Choosing a drive, or changing the current drive's directory,
// also moves the host working directory.
struct Drive {
    bool mapped = false;
    std::string root;       // absolute host directory, no trailing slash except "/"
    PathComponents current; // below the root
};

struct DriveTable {
    bool loaded = false;
    Drive drives[kDriveCount];
    int current = 0;
};

// Guards gTable and is not recursive: code that holds it must not call the public functions that
// lock. Os2JoinHostPath and Os2FormatPath take no lock and may be called.
std::mutex gMutex;
DriveTable gTable;

// Splits an absolute host path into components, resolving "." and ".." by name.
bool SplitHostPath(const std::string &path, PathComponents &out) {
    out.clear();
    if (path.empty() || path[0] != '/') return false;
    size_t start = 1;
    // Empty parts vanish, so doubled and trailing slashes do no harm, and ".." at the top is
    // ignored: "/a/../b/" gives just "b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// The root in its canonical form, so that paths the kernel reports (cwd, /proc/self/exe) match it.
std::string CanonicalRoot(const std::string &dir) {
    char resolved[PATH_MAX];
    // realpath fails for a directory that does not exist; the root is then tidied by name alone
    // and the drive stays mapped.
    if (::realpath(dir.c_str(), resolved) != nullptr) return resolved;
    PathComponents parts;
    SplitHostPath(dir, parts);
    return Os2JoinHostPath("/", parts);
}

void ParseDriveMap(const char *mapText, DriveTable &table) {
    std::string text = mapText != nullptr ? mapText : "";
    size_t start = 0;
    // start passes the end after the last entry, which stops the loop; an empty text gives one
    // empty entry that is skipped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        // LETTER=ABSOLUTE-DIR; anything else is skipped.
        if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/') continue;
        // Either case of a letter gives the same index, 2 for "C" or "c"; other characters fall
        // outside the range and are skipped.
        int index = Os2FoldCase(entry[0]) - 'a';
        if (index < 0 || index >= kDriveCount) continue;
        Drive &drive = table.drives[index];
        if (drive.mapped) continue; // the first entry for a letter holds
        drive.mapped = true;
        drive.root = CanonicalRoot(entry.substr(2));
    }
    bool any = false;
    for (const Drive &d : table.drives) any = any || d.mapped;
    // Without a single usable entry, C: (index 2) covers the whole host tree, so later code can
    // count on at least one mapped drive.
    if (!any) {
        table.drives[2].mapped = true;
        table.drives[2].root = "/";
    }
}

bool FitsOs2Path(const PathComponents &components) {
    for (const std::string &c : components) {
        if (c.size() > kMaxComponentLength) return false;
    }
    // The drive prefix is three characters for each letter, so drive 0 serves to measure the
    // length.
    return Os2FormatPath(0, components).size() <= kMaxPathLength;
}

// The caller holds the mutex. The deepest matching root wins: with C: at "/" and D: at
// "/srv/data", "/srv/data/x" gives D: and the rest "x". Of two equal roots the lower letter wins.
bool DriveOfHostPathLocked(const DriveTable &table, const std::string &hostPath, int &drive,
                           PathComponents &rest) {
    PathComponents parts;
    if (!SplitHostPath(hostPath, parts)) return false;
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < kDriveCount; ++i) {
        if (!table.drives[i].mapped) continue;
        PathComponents rootParts;
        SplitHostPath(table.drives[i].root, rootParts);
        if (rootParts.size() > parts.size()) continue;
        bool prefix = true;
        // Comparing whole components keeps "/srv/database" from matching the root "/srv/data".
        for (size_t k = 0; k < rootParts.size() && prefix; ++k) prefix = rootParts[k] == parts[k];
        if (prefix && (best < 0 || rootParts.size() > bestLength)) {
            best = i;
            bestLength = rootParts.size();
        }
    }
    if (best < 0) return false;
    drive = best;
    rest.assign(parts.begin() + static_cast<long>(bestLength), parts.end());
    return true;
}

// Start-up: the drive that holds the host working directory is current, at that directory;
// when none holds it, the first mapped drive at its root.
void ChooseStartDrive(DriveTable &table) {
    char cwd[PATH_MAX];
    int drive = -1;
    PathComponents rest;
    // A working directory that is unreadable, outside the mapped roots or too long for an OS/2
    // path falls through to the first mapped drive.
    if (Os2SyscallTable().getcwd(cwd, sizeof cwd) != nullptr &&
        DriveOfHostPathLocked(table, cwd, drive, rest) && FitsOs2Path(rest)) {
        table.current = drive;
        table.drives[drive].current = rest;
        return;
    }
    for (int i = 0; i < kDriveCount; ++i) {
        if (table.drives[i].mapped) {
            table.current = i;
            return;
        }
    }
}

// Call with gMutex held; the reference is good only while it stays held. The helpers get gTable
// directly, since loaded is not set until both are done.
DriveTable &LoadedTable() {
    if (!gTable.loaded) {
        ParseDriveMap(std::getenv("OS2_DRIVES"), gTable);
        ChooseStartDrive(gTable);
        gTable.loaded = true;
    }
    return gTable;
}

// The range test must come before the array is indexed, as callers pass numbers not yet checked.
bool Mapped(const DriveTable &table, int drive) {
    return drive >= 0 && drive < kDriveCount && table.drives[drive].mapped;
}

} // namespace

// A slash is added only where one is missing: "/" with "a" gives "/a", and "/srv" with "a" gives
// "/srv/a".
std::string Os2JoinHostPath(const std::string &root, const PathComponents &components) {
    std::string path = root;
    for (const std::string &c : components) {
        if (path.empty() || path.back() != '/') path += '/';
        path += c;
    }
    return path.empty() ? "/" : path;
}

// Drive 2 with "A" and "B" gives "C:\A\B"; with no components it gives "C:\". DosQueryCurrentDir
// relies on the prefix being exactly three characters.
std::string Os2FormatPath(int drive, const PathComponents &components) {
    std::string path;
    path += static_cast<char>('A' + drive);
    path += ":\\";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) path += '\\';
        path += components[i];
    }
    return path;
}

// Root and directory are copied under one lock, so they belong together; for an unmapped drive the
// outputs are left alone.
bool Os2DriveState(int drive, std::string &root, PathComponents &currentDir) {
    std::lock_guard<std::mutex> lock(gMutex);
    DriveTable &table = LoadedTable();
    if (!Mapped(table, drive)) return false;
    root = table.drives[drive].root;
    currentDir = table.drives[drive].current;
    return true;
}

int Os2CurrentDrive() {
    std::lock_guard<std::mutex> lock(gMutex);
    return LoadedTable().current;
}

ULONG Os2MappedDriveBits() {
    std::lock_guard<std::mutex> lock(gMutex);
    DriveTable &table = LoadedTable();
    ULONG bits = 0;
    for (int i = 0; i < kDriveCount; ++i) {
        // Bit 0 stands for A:, so C: and D: together give 0x0C.
        if (table.drives[i].mapped) bits |= 1u << i;
    }
    return bits;
}

APIRET Os2SetCurrentDrive(int drive) {
    std::lock_guard<std::mutex> lock(gMutex);
    DriveTable &table = LoadedTable();
    if (!Mapped(table, drive)) return ERROR_INVALID_DRIVE;
    Drive &d = table.drives[drive];
    const Os2Syscalls &sys = Os2SyscallTable();
    // The host moves first and the table follows, so when both attempts fail the old drive stays
    // current and the remembered directory is kept.
    if (sys.chdir(Os2JoinHostPath(d.root, d.current).c_str()) != 0) {
        // The remembered directory went away underneath us: the drive falls back to its root.
        if (sys.chdir(d.root.c_str()) != 0) return Os2ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
        d.current.clear();
    }
    table.current = drive;
    return NO_ERROR;
}

APIRET Os2SetDriveDirectory(int drive, const PathComponents &dir, const std::string &hostDir) {
    std::lock_guard<std::mutex> lock(gMutex);
    DriveTable &table = LoadedTable();
    if (!Mapped(table, drive)) return ERROR_INVALID_DRIVE;
    // For a drive that is not current the directory is just remembered; the host moves there when
    // Os2SetCurrentDrive selects the drive.
    if (drive == table.current && Os2SyscallTable().chdir(hostDir.c_str()) != 0)
        return Os2ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
    table.drives[drive].current = dir;
    return NO_ERROR;
}

bool Os2DriveOfHostPath(const std::string &hostPath, int &drive, PathComponents &rest) {
    std::lock_guard<std::mutex> lock(gMutex);
    return DriveOfHostPathLocked(LoadedTable(), hostPath, drive, rest);
}

void Os2ResetDrivesForTests() {
    std::lock_guard<std::mutex> lock(gMutex);
    // Clears loaded too, so the next call reads OS2_DRIVES again; the host working directory stays
    // where it is.
    gTable = DriveTable();
}
