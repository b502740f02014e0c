// Host files as vxa hands them to the archive library or reads them whole.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace vxa {

// The path to hand to the archive library: the host path made absolute (the library roots an
// absolute path at drive C, which vxa maps to /).
bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error);

// Whole-file read of a host path.
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error);

// Up to count bytes of fd at offset, fewer only where the file ends: how many, or -1 after a
// read error (errno says which).
ssize_t PreadAll(int fd, unsigned char *buffer, size_t count, off_t offset);
// All of count bytes to fd at offset, or false after a write error (errno says which).
bool PwriteAll(int fd, const unsigned char *data, size_t count, off_t offset);

// Whether two stats are of one file.
inline bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace vxa
