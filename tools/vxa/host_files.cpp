// Host files as vxa hands them to the archive library or reads them whole.
#include "host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace vxa {

bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error) {
    if (hostPath.find('\\') != std::string::npos) {
        *error = "backslashes in file names are not supported";
        return false;
    }
    if (!hostPath.empty() && hostPath[0] == '/') {
        *libraryPath = hostPath;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            *error = std::string("cannot find the current directory: ") + strerror(errno);
            return false;
        }
        *libraryPath = std::string(cwd) + (strcmp(cwd, "/") ? "/" : "") + hostPath;
    }
    // The reader takes OS/2 paths: "C:" and at most 259 bytes in all.
    if (libraryPath->size() + 2 > 259) {
        *error = "path longer than the 257 bytes the archive reader can open";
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
    data->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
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
        ssize_t n = pread(fd, buffer + got, count - got, offset + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return ssize_t(got);
}

} // namespace vxa
