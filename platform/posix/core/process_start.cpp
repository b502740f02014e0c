// What the layer settles when a program on it is loaded, before any other code of the program
// runs (a constructor of the first priority, ahead of every static initialiser):
// - descriptors 0, 1 and 2 are open: one that was closed gets /dev/null, so that no file the
//   program opens later takes its number and receives its messages, or is read as its input;
// - SIGXFSZ is ignored, so that a write past the file-size limit (`ulimit -f`) fails with
//   EFBIG, which the program reports like a full disk, instead of ending it without a word.
// Child sessions start with every signal at its default again (session.cpp).
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// In order, so that each open takes the lowest free number, the one that is missing.
void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!IsClosed(fd)) continue;
        int opened = ::open("/dev/null", O_RDWR);
        if (opened > fd) { // only were a lower one closed meanwhile
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace

// Named and kept by the link of every program on the layer (see CMakeLists.txt), though
// nothing calls it.
extern "C" __attribute__((constructor(101), used)) void Os2ProcessStart() {
    int saved = errno;
    OpenClosedStandardDescriptors();
    ::signal(SIGXFSZ, SIG_IGN);
    errno = saved;
}
