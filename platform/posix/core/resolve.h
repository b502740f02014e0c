// The resolver from OS/2 paths to host paths, with the pieces its callers need.
#pragma once

#include "drives.h"
#include "hostpath.h"

struct ResolvedPath {
    int drive = 0;
    PathComponents components; // below the drive's root, with the case found on disk
    std::string host;          // absolute host path
    size_t os2Length = 0;      // bytes of the full OS/2 path, as the caller spelt its components
};

// Os2PathToHost, keeping the drive and the components.
APIRET Os2ResolvePath(const char *os2Path, LastComponent last, ResolvedPath &out);
