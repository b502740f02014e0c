// What every part of the layer agrees on: how OS/2 names are separated and compared, how long
// they may be, the permission bits of what the layer creates, and the size of a library path.
// A source that includes os2.h before this header asks for INCL_DOSFILEMGR itself.
#pragma once

#define INCL_DOSFILEMGR
#include <os2.h>

#include <cstddef>
#include <sys/types.h>

// Both separate the components of an OS/2 path.
inline bool Os2IsSeparator(char c) { return c == '\\' || c == '/'; }

// ASCII letters in lower case, other bytes as they are: OS/2 names do not depend on case.
inline char Os2FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two names as the OS/2 file systems do, without regard to ASCII case.
inline int Os2CompareNames(const char *a, const char *b) {
    for (;; ++a, ++b) {
        char ca = Os2FoldCase(*a), cb = Os2FoldCase(*b);
        if (ca != cb || ca == '\0') return static_cast<unsigned char>(ca) - static_cast<unsigned char>(cb);
    }
}

// The longest OS/2 path and path component, without the terminating zero.
constexpr size_t kMaxPathLength = CCHMAXPATH - 1;
constexpr size_t kMaxComponentLength = CCHMAXPATHCOMP - 1;

// Files and directories the layer creates belong to the user alone.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewDirMode = 0700;

// What DosQueryExtLIBPATH may write, its terminating zero counted: the caller's buffer.
constexpr size_t kLibPathBufferSize = 1024;
