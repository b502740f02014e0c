// RemoveDirTree on a tree that the input lays out: one entry per line, a kind letter and a path
// below the tree ('/' separates; any other byte, '\\' and ':' too, is part of a name):
//   d PATH      a directory            f PATH      a file
//   l PATH>TO   a symbolic link to TO  p PATH      a pipe
//   h PATH      a hard link to a file outside the tree
//   r PATH      an existing directory made read-only (bits 0500), w: closed (bits 0)
// Whatever the tree holds, its removal takes all of it (the fuzz process runs as root or as the
// tree's owner) and removes, changes or follows nothing outside: a difference aborts.
#include "fuzz_scratch.h"
#include "stub/dir_tree.h"
#include "testsupport/hostile_tree.h"

#include <algorithm>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

vxfuzz::Scratch *gScratch;
const size_t kMaxEntries = 64;

std::vector<std::string> Components(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        part = part.substr(0, std::min<size_t>(part.find('\0'), 255)); // a name ends at a zero byte
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The directory that holds the last component, walked from the tree without following a link
// and without leaving the tree; -1 when a component on the way is no real directory.
int OpenParent(int tree, const std::vector<std::string> &parts) {
    int dir = dup(tree);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        mkdirat(dir, parts[i].c_str(), 0700);
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    return dir;
}

void Lay(int tree, char kind, const std::string &path, const std::string &outside) {
    std::string to;
    std::string where = path;
    if (kind == 'l') {
        size_t arrow = path.find('>');
        if (arrow == std::string::npos) return;
        where = path.substr(0, arrow);
        to = path.substr(arrow + 1);
    }
    std::vector<std::string> parts = Components(where);
    if (parts.empty()) return;
    int dir = OpenParent(tree, parts);
    if (dir < 0) return;
    const char *name = parts.back().c_str();
    switch (kind) {
    case 'd': mkdirat(dir, name, 0700); break;
    case 'f': close(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)); break;
    case 'l': symlinkat(to.c_str(), dir, name); break;
    case 'p': mkfifoat(dir, name, 0600); break;
    case 'h': linkat(AT_FDCWD, (outside + "/target.txt").c_str(), dir, name, 0); break;
    case 'r':
    case 'w': {
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            fchmodat(dir, name, kind == 'r' ? 0500 : 0, 0);
        break;
    }
    default: break;
    }
    close(dir);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gScratch = new vxfuzz::Scratch("removal");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string drive = gScratch->drive();
    const std::string tree = drive + "/TEMP/Tree", outside = drive + "/outside";
    mkdir((drive + "/TEMP").c_str(), 0755);
    for (const char *name : {"/TEMP/x", "/TEMP/target.txt", "/x", "/target.txt", "/D:", "/C:x"}) {
        FILE *f = fopen((drive + name).c_str(), "w");
        if (f) fputs(name, f), fclose(f);
    }
    vxtest::LayOutsideTargets(outside);
    std::string before = vxtest::SnapshotTree(drive, {tree});

    mkdir(tree.c_str(), 0700);
    int treeFd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t entries = 0;
    for (size_t start = 0; start < input.size() && entries < kMaxEntries; ++entries) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.size() >= 2 && line[1] == ' ') Lay(treeFd, line[0], line.substr(2), outside);
    }
    close(treeFd);

    ULONG rc = RemoveDirTree("C:\\TEMP\\Tree", "VXSFX.LCK");
    struct stat st;
    if (rc != NO_ERROR || lstat(tree.c_str(), &st) == 0) {
        fprintf(stderr, "the tree was not removed (%lu); what is left:\n%s\n", (unsigned long)rc,
                vxtest::SnapshotTree(tree, {}).c_str());
        abort();
    }
    if (vxtest::SnapshotTree(drive, {tree}) != before) {
        fprintf(stderr, "something outside the tree changed:\nbefore:\n%s\nafter:\n%s\n", before.c_str(),
                vxtest::SnapshotTree(drive, {tree}).c_str());
        abort();
    }
    gScratch->clear(nullptr);
    return 0;
}
