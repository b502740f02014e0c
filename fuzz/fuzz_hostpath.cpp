// The layer's path translation on arbitrary OS/2 paths (and an arbitrary current directory):
// a host path it yields lies inside a mapped drive, has no "." or ".." left, and translates back
// to an OS/2 path that yields the same host path again.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "fuzz_scratch.h"
#include "platform/posix/core/hostpath.h"
#include "testsupport/layer_reset.h"

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

vxfuzz::Scratch *gScratch;
std::string gDriveD;

// Aborting makes the fuzzer record the current input as a failure.
void Check(bool condition, const char *what, const std::string &detail) {
    if (condition) return;
    fprintf(stderr, "%s: %s\n", what, detail.c_str());
    abort();
}

// The character after the root must be a slash; otherwise root /x/d would also accept /x/data.
bool Inside(const std::string &host, const std::string &root) {
    return host.compare(0, root.size(), root) == 0 && (host.size() == root.size() || host[root.size()] == '/');
}

// An empty component, seen as a double slash, counts too. Names that merely begin with dots, such
// as /..b, do not.
bool HasDotComponent(const std::string &host) {
    return host.find("/./") != std::string::npos || host.find("/../") != std::string::npos ||
           host.find("//") != std::string::npos || (host.size() >= 2 && host.compare(host.size() - 2, 2, "/.") == 0) ||
           (host.size() >= 3 && host.compare(host.size() - 3, 3, "/..") == 0);
}

void CheckTranslation(const std::string &os2Path, LastComponent last) {
    std::string host;
    // Refusing a path is a valid answer; the checks apply only to paths that were translated.
    if (Os2PathToHost(os2Path.c_str(), last, host) != NO_ERROR) return;
    Check(Inside(host, gScratch->drive()) || Inside(host, gDriveD), "host path outside the drives", host);
    Check(!HasDotComponent(host), "host path keeps a dot component", host);
    std::string back;
    Check(HostPathToOs2(host, back), "no OS/2 form for a translated path", host);
    Check(back.size() >= 3 && back[1] == ':' && back[2] == '\\', "OS/2 form without drive and root", back);
    std::string again;
    // The same mode is used on the way back, since a path accepted as MayBeNew need not name an
    // existing file.
    Check(Os2PathToHost(back.c_str(), last, again) == NO_ERROR && again == host, "round trip differs", back);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gScratch = new vxfuzz::Scratch("hostpath");
    gDriveD = gScratch->root() + "/d";
    mkdir(gDriveD.c_str(), 0700);
    // Maps the same two roots that CheckTranslation accepts.
    setenv("OS2_DRIVES", ("C=" + gScratch->drive() + ";d=" + gDriveD).c_str(), 1);
    std::string c = gScratch->drive();
    // A small tree with mixed-case names on both drives gives the MustExist pass something to
    // find.
    mkdir((c + "/Dir").c_str(), 0700);
    mkdir((c + "/Dir/Sub").c_str(), 0700);
    mkdir((gDriveD + "/Data").c_str(), 0700);
    gScratch->writeInput("File.TXT", reinterpret_cast<const uint8_t *>("x"), 1);
    gScratch->writeInput("Dir/Sub/inner.dat", reinterpret_cast<const uint8_t *>("y"), 1);
    return 0;
}

// Input: an optional current directory, a line feed, then the path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1024) return 0;
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t nul = input.find('\0');
    if (nul != std::string::npos) input.resize(nul); // C strings end there anyway
    // Every input starts in the same directory, so that a failure can be repeated from its bytes
    // alone.
    if (chdir(gScratch->drive().c_str()) != 0) abort();
    vxtest::ResetLayerForTests();
    size_t lf = input.find('\n');
    std::string path = input;
    // Only the first line feed separates; later ones stay in the path. Without one, the whole
    // input is the path.
    if (lf != std::string::npos) {
        // The result is ignored on purpose: arbitrary bytes are often no directory, and the path
        // is still worth testing.
        DosSetCurrentDir(input.substr(0, lf).c_str());
        path = input.substr(lf + 1);
    }
    // Both modes run on each path, because a name that does not exist may be refused by the first
    // and translated by the second.
    CheckTranslation(path, LastComponent::MustExist);
    CheckTranslation(path, LastComponent::MayBeNew);
    return 0;
}
