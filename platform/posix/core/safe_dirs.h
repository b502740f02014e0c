// Whether anyone but the user can change a directory: rename or remove its entries, or put
// another directory in its place.
#pragma once

#include <string>

// True when the host directory dir and every directory above it, the targets of links on the
// way included, belong to the effective user or root and no one else may write to them unless
// the sticky bit is set (the rule OpenSSH applies to the path of its key files). A symbolic link
// on the way must belong to the user or root too. False when a part cannot be looked at.
bool Os2OnlyTheUserCanChange(const std::string &dir);
