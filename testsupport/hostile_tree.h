// What a removal must take with it and never go beyond: entries of every kind a Linux program
// can leave in a directory (names that an OS/2 path would read as climbing out or as a drive,
// pipes, sockets, links of every sort, trees too deep or too long for an OS/2 path, read-only
// directories, hard links to files outside), and a snapshot of everything around it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vxtest {

struct HostileKind {
    const char *name;
    // Lays the entry into dir (a host directory); outside is a host directory beside the tree
    // that holds targets for links (the file "target.txt" and the directory "dir").
    void (*lay)(const std::string &dir, const std::string &outside);
};

inline void PrintTo(const HostileKind &k, std::ostream *os) { *os << k.name; }

// Every kind, one entry each.
const std::vector<HostileKind> &HostileKinds();

// Makes outside's targets: outside/target.txt and outside/dir/inner.txt.
void LayOutsideTargets(const std::string &outside);

// Every entry below root but those below (or at) skip: path, kind, bits, owner, the link count
// of what is no directory, and the bytes of a file or the target of a link. Links are never
// followed.
std::string SnapshotTree(const std::string &root, const std::vector<std::string> &skip = {});

} // namespace vxtest
