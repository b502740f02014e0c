// Names that are not files, for the tests that a setting or an archive naming one never makes
// a program wait: a FIFO nobody writes, a device that never ends (/dev/zero, through a link
// where the name is fixed), a socket.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vxtest {

enum class NotAFile { Fifo, Device, Socket };

inline const char *NotAFileName(NotAFile kind) {
    switch (kind) {
    case NotAFile::Fifo: return "Fifo";
    case NotAFile::Device: return "Device";
    case NotAFile::Socket: return "Socket";
    }
    return "?";
}

// Makes one at path (which must not exist yet).
inline void MakeNotAFile(const std::string &path, NotAFile kind) {
    bool made = false;
    switch (kind) {
    case NotAFile::Fifo: made = ::mkfifo(path.c_str(), 0600) == 0; break;
    case NotAFile::Device: made = ::symlink("/dev/zero", path.c_str()) == 0; break;
    case NotAFile::Socket: {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd); // the socket's name stays behind, with nobody listening
        break;
    }
    }
    if (!made) throw std::runtime_error(std::string("cannot make a ") + NotAFileName(kind) + " at " + path);
}

} // namespace vxtest
