// The hostile entries and the snapshot; see hostile_tree.h.
#include "testsupport/hostile_tree.h"

#include "testsupport/sandbox.h"

#include <algorithm>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vxtest {
namespace {

// Builds directory entries that are awkward to walk, copy or delete, and renders a tree as text so
// that two states can be compared. Each kind in the table is a function given the directory to
// fill and a directory outside it, and a failed step in Check throws instead of leaving a partial
// layout unnoticed. LayOutsideTargets has to run before the kinds that need real targets outside.
// SnapshotTree then records the tree through Walk, without following links.
void Check(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error("could not lay out " + what);
}

// The target is stored as plain text and need not exist, which the dangling and overlong kinds
// depend on.
void Link(const std::string &target, const std::string &at) { Check(::symlink(target.c_str(), at.c_str()) == 0, at); }

// A socket file: bound, then closed; the name stays.
void Socket(const std::string &at) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A long sandbox path may not fit sun_path: bind by a short relative name from the directory.
    std::string dir = at.substr(0, at.rfind('/')), name = at.substr(at.rfind('/') + 1);
    char cwd[4096];
    // The old directory is read before it is left. The working directory belongs to the whole
    // process, so no other thread may use relative paths meanwhile.
    Check(fd >= 0 && ::getcwd(cwd, sizeof cwd) != nullptr && ::chdir(dir.c_str()) == 0, at);
    // copy() adds no terminator; the zeroed structure and the one byte held back supply it.
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    int bound = ::bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
    // chdir comes first in the condition, so the working directory is restored even when bind
    // failed.
    Check(::chdir(cwd) == 0 && bound == 0, at);
    ::close(fd);
}

// Returns the deepest directory; each level adds the component's length plus one for the slash.
std::string Chain(const std::string &dir, const std::string &component, int levels) {
    std::string path = dir;
    for (int i = 0; i < levels; ++i) path += "/" + component;
    MakeDirs(path);
    return path;
}

// On a POSIX host a backslash or colon is an ordinary byte of a name; only code that reads DOS
// paths sees separators and drives in them.
const std::vector<HostileKind> kKinds = {
    {"AFileNamedToClimbOut", [](const std::string &d, const std::string &) { WriteFile(d + "/..\\x", "x"); }},
    {"ADirectoryNamedTheGrandparent",
     [](const std::string &d, const std::string &) {
         // One directory whose name is the five characters ..\.. and not a climb of two levels;
         // the file lands inside it.
         MakeDirs(d + "/..\\..");
         WriteFile(d + "/..\\../x", "in ..\\..");
     }},
    {"ADirectoryNamedToClimbTwice",
     [](const std::string &d, const std::string &) {
         MakeDirs(d + "/a\\..\\..");
         WriteFile(d + "/a\\..\\../target.txt", "in a\\..\\..");
     }},
    {"NamesWithColons",
     [](const std::string &d, const std::string &) {
         WriteFile(d + "/D:", "a drive's name");
         WriteFile(d + "/C:x", "on drive C");
         MakeDirs(d + "/a:b");
         WriteFile(d + "/a:b/D:\\target.txt", "a drive path");
     }},
    {"AFifo",
     [](const std::string &d, const std::string &) { Check(::mkfifo((d + "/fifo").c_str(), 0600) == 0, "fifo"); }},
    {"ASocket", [](const std::string &d, const std::string &) { Socket(d + "/socket"); }},
    {"ADanglingLink", [](const std::string &d, const std::string &o) { Link(o + "/nothing-here", d + "/dangling"); }},
    // Targets a stat cannot reach for their name's length or, for a user, a directory on the way
    // that user may not search (root's home): links to nothing all the same.
    {"ALinkToANameTooLong",
     [](const std::string &d, const std::string &o) {
         // A name of 300 bytes exceeds the usual limit of 255, so following the link fails
         // although creating it works.
         Link(o + "/" + std::string(300, 'L'), d + "/too-long");
         // 4000 bytes stay below Linux's path limit of 4096, so symlink accepts them, but as a
         // single component they cannot be resolved.
         Link(std::string(4000, 'p'), d + "/too-long-path");
     }},
    {"ALinkIntoAClosedDirectory", [](const std::string &d, const std::string &) { Link("/root/.vx-closed", d + "/closed-link"); }},
    {"ALinkToTheRoot", [](const std::string &d, const std::string &) { Link("/", d + "/to-root"); }},
    {"ALinkToADirectoryOutside",
     [](const std::string &d, const std::string &o) {
         Link(o + "/dir", d + "/to-dir");
         Link(o + "/target.txt", d + "/to-file");
     }},
    {"FortyLevelsDeep",
     [](const std::string &d, const std::string &) { WriteFile(Chain(d, "level", 40) + "/bottom.txt", "deep"); }},
    {"APathOf600Bytes",
     [](const std::string &d, const std::string &) {
         // Three levels of 201 bytes add 603 to the path and the file name another 241, while each
         // single name stays within 255.
         std::string path = Chain(d, std::string(200, 'L'), 3);
         WriteFile(path + "/" + std::string(240, 'f'), "long");
         MakeDirs(d + "/" + std::string(255, 'n'));
         WriteFile(d + "/" + std::string(255, 'n') + "/" + std::string(255, 'm'), "long names");
     }},
    {"AReadOnlySubdirectory",
     [](const std::string &d, const std::string &) {
         MakeDirs(d + "/ro/inner");
         WriteFile(d + "/ro/inner/file.txt", "read-only around it", 0400);
         WriteFile(d + "/ro/file.txt", "read-only around it", 0400);
         // The modes change only after the files exist: 0500 allows listing and entering but no
         // creating or removing, for users other than root.
         Check(::chmod((d + "/ro/inner").c_str(), 0500) == 0 && ::chmod((d + "/ro").c_str(), 0500) == 0, "ro");
         MakeDirs(d + "/closed");
         WriteFile(d + "/closed/file.txt", "in a directory nobody may enter");
         Check(::chmod((d + "/closed").c_str(), 0) == 0, "closed");
     }},
    {"AHardLinkToAFileOutside",
     [](const std::string &d, const std::string &o) {
         // Needs target.txt to exist already, on the same file system. lstat shows an ordinary
         // file, so only the link count hints at the second name.
         Check(::link((o + "/target.txt").c_str(), (d + "/hard").c_str()) == 0, "hard link");
     }},
};

bool Skipped(const std::string &path, const std::vector<std::string> &skip) {
    return std::any_of(skip.begin(), skip.end(), [&](const std::string &s) {
        // Matches the path itself or anything below it: skipping /t/a covers /t/a/b but not /t/ab.
        // The comparison is textual, so skip paths must start with root exactly as it was passed.
        return path == s || (path.size() > s.size() && path.compare(0, s.size(), s) == 0 && path[s.size()] == '/');
    });
}

void Walk(const std::string &dir, const std::vector<std::string> &skip, std::string &out) {
    for (const std::string &name : ListDir(dir)) {
        std::string path = dir + "/" + name;
        if (Skipped(path, skip)) continue;
        struct stat st;
        // lstat describes a link itself, so a link to / or to a directory outside is recorded but
        // never entered.
        if (::lstat(path.c_str(), &st) != 0) continue;
        // st_mode holds the type bits along with the permissions. Times are not recorded, so a
        // change of timestamp alone does not show.
        out += path + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
        if (!S_ISDIR(st.st_mode)) out += std::to_string(st.st_nlink) + " "; // a directory's counts its subdirectories
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            // readlink does not terminate its result, so the length comes from n; a failure gives
            // an empty target.
            out += "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
        } else if (S_ISDIR(st.st_mode)) {
            out += "dir\n";
            Walk(path, skip, out);
        } else if (S_ISREG(st.st_mode)) {
            out += "[" + ReadFile(path) + "]\n";
        } else {
            // Fifos and sockets are not opened: reading a fifo without a writer would block.
            out += "special\n";
        }
    }
}

} // namespace

const std::vector<HostileKind> &HostileKinds() { return kKinds; }

void LayOutsideTargets(const std::string &outside) {
    MakeDirs(outside + "/dir");
    WriteFile(outside + "/target.txt", "a file outside the tree");
    WriteFile(outside + "/dir/inner.txt", "a file in a directory outside");
}

std::string SnapshotTree(const std::string &root, const std::vector<std::string> &skip) {
    std::string out;
    // Only what lies below root is recorded; root's own mode and owner are not.
    Walk(root, skip, out);
    return out;
}

} // namespace vxtest
