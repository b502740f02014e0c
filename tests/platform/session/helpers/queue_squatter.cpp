// Another user's attempt to take a user's queue names: run as that other user, it binds every
// abstract socket name the names once were, and makes the files, directories and links in
// /tmp and /run/user that a layer keeping names there would meet. It prints "held WHAT" or
// "refused WHAT" for each, then "ready", keeps them until its standard input ends, and
// removes what it made.
//
//   queue_squatter UID     squat on the names of the user with that id
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kQueueNames[] = {"\\queues\\vornix_stub.que", "\\QUEUES\\VORNIX_STUB.QUE"};
const char kFileName[] = "%5Cqueues%5Cvornix_stub.que";

std::vector<std::string> gMade; // removed in reverse order at the end

void Report(bool held, const std::string &what) {
    std::printf("%s %s\n", held ? "held" : "refused", what.c_str());
    std::fflush(stdout);
}

void BindAbstract(const std::string &name, int type, const char *typeName) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int fd = ::socket(AF_UNIX, type, 0);
    bool held = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
    if (held && type != SOCK_DGRAM) ::listen(fd, 1);
    Report(held, std::string("abstract ") + typeName + " @" + name);
}

void MakeDir(const std::string &path) {
    bool held = ::mkdir(path.c_str(), 0777) == 0 && ::chmod(path.c_str(), 0777) == 0;
    if (held) gMade.push_back(path);
    Report(held, "directory " + path);
}

// A file, locked, as a names file would be.
void MakeFile(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
    if (fd >= 0) gMade.push_back(path);
    Report(held, "locked file " + path);
}

void MakeLink(const std::string &target, const std::string &path) {
    bool held = ::symlink(target.c_str(), path.c_str()) == 0;
    if (held) gMade.push_back(path);
    Report(held, "link " + path + " -> " + target);
}

void MakeSocketFile(const std::string &path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    bool held = path.size() < sizeof address.sun_path;
    if (held) std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = held ? ::socket(AF_UNIX, SOCK_DGRAM, 0) : -1;
    held = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (held) gMade.push_back(path);
    Report(held, "socket " + path);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: queue_squatter UID\n");
        return 2;
    }
    const std::string uid = argv[1];
    for (const char *queue : kQueueNames) {
        for (const std::string &owner : {uid, std::to_string(static_cast<unsigned long>(::geteuid()))}) {
            std::string name = std::string("os2-queue/") + owner + "/" + queue;
            BindAbstract(name, SOCK_DGRAM, "datagram");
            BindAbstract(name, SOCK_STREAM, "stream");
            BindAbstract(name, SOCK_SEQPACKET, "seqpacket");
        }
    }
    // What a names directory in a shared place would be called, and the names in it.
    for (const std::string &dir : std::vector<std::string>{"/tmp/os2-queues-" + uid, "/tmp/os2-queues", "/tmp/os2-queue-" + uid,
                                   "/tmp/.os2-queues", "/tmp/runtime-" + uid, "/run/user/" + uid,
                                   "/run/os2-queues", "/run/user/" + uid + "/os2-queues"}) {
        MakeDir(dir);
        MakeFile(dir + "/" + kFileName);
        MakeDir(dir + "/os2-queues");
        MakeFile(dir + "/os2-queues/" + kFileName);
    }
    MakeLink("/", "/tmp/os2-queues-" + uid + "/" + "%5cqueues%5cvornix_stub.que");
    MakeLink("/run/os2-queues", "/tmp/os2-" + uid);
    MakeSocketFile("/tmp/os2-queues-" + uid + "/vornix_stub.que");
    MakeFile("/tmp/" + std::string(kFileName));
    MakeLink("/etc/passwd", "/tmp/vornix_stub.que");
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    for (auto it = gMade.rbegin(); it != gMade.rend(); ++it) {
        if (::unlink(it->c_str()) != 0) ::rmdir(it->c_str());
    }
    return 0;
}
