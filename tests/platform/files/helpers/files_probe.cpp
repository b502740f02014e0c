// Helper of the file tests: runs one layer call named on the command line and prints its result.
//   files_probe modname          the program's own module name, as the layer gives it
//   files_probe delete PATH      DosDelete of an OS/2 path
//   files_probe libpath PATH     DosSetExtLIBPATH(PATH, BEGIN_LIBPATH), then the query
//   files_probe thread           DosCreateThread with flags 0 and a stack of 288000 bytes
//   files_probe handles FD...    which of these handles this program was given: "FD:open" or "FD:closed"
//   files_probe lock PATH        DosOpen of PATH, then an exclusive DosSetFileLocks of its first byte
//   files_probe env NAME...      DosScanEnv of each name: "NAME=value" or "NAME:RC"
#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <condition_variable>

#include <fcntl.h>

namespace {

std::mutex gMutex;
std::condition_variable gDone;
bool gRan = false;

void APIENTRY Worker(ULONG_PTR) {
    std::lock_guard<std::mutex> lock(gMutex);
    gRan = true;
    gDone.notify_all();
}

int ModuleName() {
    PPIB pib = nullptr;
    DosGetInfoBlocks(nullptr, &pib);
    char name[CCHMAXPATH];
    APIRET rc = DosQueryModuleName(pib->pib_hmte, sizeof name, name);
    std::printf("%lu %s\n", static_cast<unsigned long>(rc), rc == NO_ERROR ? name : "");
    return 0;
}

int Thread() {
    TID tid = 0;
    APIRET rc = DosCreateThread(&tid, Worker, 0, 0, 288000);
    if (rc == NO_ERROR) {
        std::unique_lock<std::mutex> lock(gMutex);
        gDone.wait(lock, [] { return gRan; });
    }
    std::printf("%lu\n", static_cast<unsigned long>(rc));
    return 0;
}

// A handle the parent left open across the exec is open here.
int Handles(int count, char **handles) {
    for (int i = 0; i < count; i++) {
        int fd = std::atoi(handles[i]);
        std::printf("%s%d:%s", i > 0 ? " " : "", fd, ::fcntl(fd, F_GETFD) != -1 ? "open" : "closed");
    }
    std::printf("\n");
    return 0;
}

int Lock(const char *path) {
    HFILE h = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(path, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
    FILELOCK range = {0, 1};
    if (rc == NO_ERROR) rc = DosSetFileLocks(h, nullptr, &range, 0, 0);
    std::printf("%lu\n", static_cast<unsigned long>(rc));
    return 0;
}

int Environment(int count, char **names) {
    for (int i = 0; i < count; i++) {
        PCSZ value = nullptr;
        APIRET rc = DosScanEnv(names[i], &value);
        if (rc == NO_ERROR) std::printf("%s%s=%s", i > 0 ? " " : "", names[i], value);
        else std::printf("%s%s:%lu", i > 0 ? " " : "", names[i], static_cast<unsigned long>(rc));
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "modname") == 0) return ModuleName();
    if (argc >= 2 && std::strcmp(argv[1], "thread") == 0) return Thread();
    if (argc >= 3 && std::strcmp(argv[1], "handles") == 0) return Handles(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "lock") == 0) return Lock(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "env") == 0) return Environment(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "delete") == 0) {
        std::printf("%lu\n", static_cast<unsigned long>(DosDelete(argv[2])));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "libpath") == 0) {
        APIRET rc = DosSetExtLIBPATH(argv[2], BEGIN_LIBPATH);
        char path[1024] = "";
        DosQueryExtLIBPATH(path, BEGIN_LIBPATH);
        std::printf("%lu %s\n", static_cast<unsigned long>(rc), path);
        return 0;
    }
    std::fprintf(stderr, "usage: files_probe modname | delete PATH | libpath PATH | thread | handles FD... | "
                         "lock PATH | env NAME...\n");
    return 2;
}
