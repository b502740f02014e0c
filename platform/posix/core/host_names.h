// Host names that are no OS/2 names. A Linux name may hold '\' or ':', which an OS/2 path reads
// as a separator or a drive, or be too long for the OS/2 path of its directory. Such an entry is
// handed out under an alias, "|" and its inode number in hex, and a path component in that form
// leads back to exactly that entry of its directory, never to another file.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

constexpr char kAliasMark = '|'; // no OS/2 name holds it

// Whether a host name can be handed out as it is: no '\', no ':', not in the alias form.
bool Os2IsPlainHostName(const std::string &name);

// Whether a host name keeps its meaning as a component inside a full OS/2 path (the module name,
// a current directory): no '\', not in the alias form. A ':' there is read as part of the name.
bool Os2KeepsItsMeaningInAPath(const std::string &name);
// Whether every component does.
bool Os2KeepsItsMeaningInAPath(const std::vector<std::string> &components);

// The alias of the entry whose inode (lstat, the entry itself) is ino.
std::string Os2AliasOf(ino_t ino);

// Whether an OS/2 path component is an alias; then ino is the inode it names.
bool Os2ParseAlias(const std::string &component, ino_t &ino);

// Finds the entry of the host directory dir that is the inode ino itself (links not followed).
// Returns 0 with its name, or an errno value (ENOENT when dir holds no such entry).
int Os2FindAliasedEntry(const std::string &dir, ino_t ino, std::string &name);
