// vxa sfx: a self-installing file from a stub program and a plain archive, written through a
// temporary file renamed at the end.
#include "sfx.h"
#include "vxa.h"

#include "archive/vxarchive.h"
#include "archive/writer.h"
#include "atomic_output.h"
#include "host_files.h"
#include "messages.h"
#include "options.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxa {

const char *const SFX_HELP =
    "usage: vxa sfx [--force] STUB ARCHIVE OUT\n"
    "\n"
    "Writes OUT: the STUB program with the plain ARCHIVE behind it (as revision 4, every offset\n"
    "moved by the stub's length) and a copy of the header at the end of the file where the stub\n"
    "looks first. OUT gets the run bit.\n"
    "STUB must be an executable (ELF, or MZ/LX) that holds no archive yet; OUT may be neither\n"
    "input. vxa create --sfx makes the archive and OUT in one step.\n"
    "  --force   take a STUB that is no executable or already holds an archive\n";

namespace {

const Syntax SFX_SYNTAX = {"sfx", IN_SFX, SFX_HELP, false, "unknown option ", nullptr};

// Where an installed vxa finds its stub, and where the build tree puts it, from the directory
// of the vxa program.
const char *const STUB_PLACES[] = {"/../lib/vxa/os2stub", "/os2stub"};

// Why STUB will not do as a stub, or empty: it must be a program (ELF, MZ or LX) and must not
// be a self-installing file already, whose archive would then sit inside the new one.
std::string StubProblem(const std::string &stub, int fd) {
    char head[4] = {0, 0, 0, 0};
    ssize_t got = pread(fd, head, sizeof head, 0);
    bool elf = got == 4 && memcmp(head, "\x7f" "ELF", 4) == 0;
    bool os2 = got >= 2 && (memcmp(head, "MZ", 2) == 0 || memcmp(head, "LX", 2) == 0);
    if (!elf && !os2) return "not an executable (ELF, MZ or LX)";
    std::string path, error;
    if (!LibraryPath(stub, &path, &error)) return "";
    VXArchive archive;
    bool holdsArchive = archive.open(path.c_str()) == 0;
    // A failed open has closed it already; a second close would close descriptor 0.
    if (holdsArchive) archive.close();
    return holdsArchive ? "already holds an archive" : "";
}

// STUB and ARCHIVE open, with what they are on the host; complains when one is not.
bool OpenInputs(const std::vector<std::string> &files, int inputs[2], struct stat inputStat[2]) {
    for (size_t i = 0; i < 2 && i < files.size(); i++) {
        inputs[i] = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (inputs[i] < 0 || fstat(inputs[i], &inputStat[i]) != 0) {
            Complain(files[i], strerror(errno));
            if (inputs[i] >= 0) ::close(inputs[i]);
            if (i) ::close(inputs[0]);
            return false;
        }
    }
    return true;
}

// The checks of OUT and STUB, then OUT written; the exit status. files: STUB, ARCHIVE, OUT.
Exit WriteSelfInstalling(const std::string &command, const std::vector<std::string> &files, bool force,
                         const int inputs[2], const struct stat inputStat[2]) {
    struct stat target;
    if (stat(files[2].c_str(), &target) == 0 && (SameFile(target, inputStat[0]) || SameFile(target, inputStat[1])))
        return UsageError(command, "OUT " + files[2] + " is also an input");
    std::string problem = force ? "" : StubProblem(files[0], inputs[0]);
    if (!problem.empty()) {
        Complain(files[0], problem + "; nothing written (--force takes it all the same)");
        return EXIT_FAILED;
    }
    AtomicOutput out(files[2]);
    if (out.fd() < 0) {
        Complain(files[2], out.failure());
        return EXIT_FAILED;
    }
    VXWriteResult result = VXWriteSelfInstalling(inputs[0], inputs[1], out.fd());
    std::string error;
    if (result != VX_WRITE_OK) {
        Complain(result == VX_WRITE_NOT_ARCHIVE ? files[1] : files[2], VXWriteResultText(result));
        return EXIT_FAILED;
    }
    if (!out.commit(0777, &error)) {
        Complain(files[2], error);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

Exit WriteSfx(const Settings &settings) {
    const std::vector<std::string> &files = settings.operands;
    if (files.size() != 3) return UsageError("sfx", "needs STUB ARCHIVE OUT");
    int inputs[2];
    struct stat inputStat[2];
    if (!OpenInputs(files, inputs, inputStat)) return EXIT_FAILED;
    Exit status = WriteSelfInstalling("sfx", files, settings.force, inputs, inputStat);
    ::close(inputs[0]);
    ::close(inputs[1]);
    return status;
}

} // namespace

std::string InstalledStub(std::string *error) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *error = std::string("cannot find the vxa program to find the stub beside it: ") + strerror(errno);
        return "";
    }
    self[n] = '\0';
    std::string bin(self);
    bin.erase(bin.rfind('/'));
    std::string tried;
    for (const char *place : STUB_PLACES) {
        std::string stub = bin + place;
        if (access(stub.c_str(), R_OK) == 0) return stub;
        tried += (tried.empty() ? "" : " nor ") + stub;
    }
    *error = "no stub installed: neither " + tried + " (name one with --sfx=STUB)";
    return "";
}

bool StubUsable(const std::string &stub, bool force) {
    int fd = ::open(stub.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Complain(stub, strerror(errno));
        return false;
    }
    std::string problem = force ? "" : StubProblem(stub, fd);
    ::close(fd);
    if (!problem.empty()) Complain(stub, problem + "; nothing written (--force takes it all the same)");
    return problem.empty();
}

Exit WriteSelfInstallingFile(const std::string &stub, int archiveFd, const std::string &archiveName,
                             const std::string &out, bool force) {
    std::vector<std::string> files = {stub, archiveName, out};
    int inputs[2] = {-1, archiveFd};
    struct stat inputStat[2];
    if (!OpenInputs({stub}, inputs, inputStat)) return EXIT_FAILED;
    if (fstat(archiveFd, &inputStat[1]) != 0) {
        Complain(archiveName, strerror(errno));
        ::close(inputs[0]);
        return EXIT_FAILED;
    }
    Exit status = WriteSelfInstalling("create", files, force, inputs, inputStat);
    ::close(inputs[0]);
    return status;
}

Exit Sfx(const std::vector<std::string> &args) { return RunCommand(SFX_SYNTAX, args, WriteSfx); }

} // namespace vxa
