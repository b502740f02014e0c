// Host files as vxa hands them to the archive library or reads them whole.
#define INCL_DOSFILEMGR
#include <os2.h>

#include "host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace vxa {

namespace {

// The reader takes OS/2 paths: "C:" in front, at most CCHMAXPATH bytes with the NUL.
const size_t MAX_LIBRARY_PATH = CCHMAXPATH - 1 - 2;

} // namespace

bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error) {
    if (hostPath.find('\\') != std::string::npos) {
        *error = "backslashes in file names are not supported";
        return false;
    }
    // An absolute path is taken as it stands; a relative or empty one is put behind the current
    // directory. "." and ".." components are not resolved, and no check is made that the file
    // exists.
    if (!hostPath.empty() && hostPath[0] == '/') {
        *libraryPath = hostPath;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            *error = std::string("cannot find the current directory: ") + strerror(errno);
            return false;
        }
        *libraryPath = std::string(cwd) + (strcmp(cwd, "/") ? "/" : "") + hostPath;
    }
    // The length is checked on the joined path, so a short relative name can still fail in a deep
    // directory. *libraryPath is already set by then, so callers must go by the return value.
    if (libraryPath->size() > MAX_LIBRARY_PATH) {
        *error = "path longer than the " + std::to_string(MAX_LIBRARY_PATH) + " bytes the archive reader can open";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string *data, std::string *error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    // A failed open leaves *data as it was; a later read error leaves the bytes read so far in it.
    data->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The message is built before close, which could change errno.
        if (n < 0) {
            *error = strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

ssize_t PreadAll(int fd, unsigned char *buffer, size_t count, off_t offset) {
    size_t got = 0;
    while (got < count) {
        // A short read resumes where it stopped: with count 100 and 60 bytes got, the next call
        // asks for 40 at offset + 60.
        ssize_t n = pread(fd, buffer + got, count - got, offset + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return ssize_t(got);
}

bool PwriteAll(int fd, const unsigned char *data, size_t count, off_t offset) {
    while (count > 0) {
        ssize_t n = pwrite(fd, data, count, offset);
        if (n < 0 && errno == EINTR) continue;
        // Earlier rounds may already have written part of the data when this fails.
        if (n <= 0) return false;
        data += n;
        count -= size_t(n);
        offset += off_t(n);
    }
    return true;
}

} // namespace vxa
