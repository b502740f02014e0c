// How a session's program runs on the host: loader or direct, its words and its environment.
#define INCL_DOSMISC
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#include <os2.h>

#include "errors.h"
#include "hostpath.h"
#include "layer_rules.h"
#include "open_file.h"
#include "session.h"
#include "start_dir.h"
#include "syscalls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Turns an OS/2 program path and its argument string into the host command that a session spawns.
// BuildChildCommand translates the path, lets the file's first bytes choose between loader and
// direct start, then fills the arguments and last the environment. Each step that fails returns
// its code at once, so the command is complete only on NO_ERROR. The extended library path is
// queried anew for each child, while the loader's path is settled on first use and kept for the
// process.
extern char **environ;

namespace {

enum class ProgramKind { Os2, Native, Unknown };

// Read once: the program that runs OS/2 executables, a relative value taken from the start
// directory; empty when unset.
const std::string &LxLoader() {
    static const std::string loader = [] {
        const char *value = std::getenv("OS2_LX_LOADER");
        return Os2PathFromStart(value != nullptr ? value : "");
    }();
    return loader;
}

// Sets kind only when the result is NO_ERROR. A file too short for a signature, even an empty one,
// is no error here: it comes out as Unknown, and the caller turns that into ERROR_BAD_EXE_FORMAT.
APIRET ClassifyProgram(const std::string &hostPath, ProgramKind &kind) {
    int fd = Os2OpenRegular(hostPath.c_str(), O_RDONLY | O_CLOEXEC, 0); // a FIFO would make the start wait
    if (fd < 0) return Os2ErrorFromErrno(errno);
    char head[4] = {0, 0, 0, 0};
    const Os2Syscalls &sys = Os2SyscallTable();
    ssize_t got = sys.read(fd, head, sizeof head);
    // Saved before close, which may overwrite errno.
    int err = errno;
    sys.close(fd);
    if (got < 0) return Os2ErrorFromErrno(err);
    kind = ProgramKind::Unknown;
    if (got >= 2 && (std::memcmp(head, "MZ", 2) == 0 || std::memcmp(head, "LX", 2) == 0 ||
                     std::memcmp(head, "NE", 2) == 0)) {
        kind = ProgramKind::Os2;
    } else if (got == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) {
        kind = ProgramKind::Native;
    } else if (got >= 2 && std::memcmp(head, "#!", 2) == 0 && sys.access(hostPath.c_str(), X_OK) == 0) {
        kind = ProgramKind::Native;
    }
    return NO_ERROR;
}

// A failed query counts as an empty path, so the child then gets no BEGINLIBPATH.
std::string ExtLibPath() {
    char buffer[kLibPathBufferSize];
    buffer[0] = '\0';
    if (DosQueryExtLIBPATH(buffer, BEGIN_LIBPATH) != NO_ERROR) return "";
    buffer[kLibPathBufferSize - 1] = '\0';
    return buffer;
}

// The host directories of an OS/2 library path ("C:\A;D:\B"), joined with ':'. Entries that do
// not translate are left out, and so is a directory whose name holds ':', which the host list
// cannot express. Never an empty entry: the loader would read it as the working directory.
std::string HostLibPath(const std::string &os2LibPath) {
    std::string hostList;
    size_t start = 0;
    // For "C:\A;D:\B" (9 characters) the first entry ends at 4 and the second starts at 5 and ends
    // at 9; start then becomes 10 and the loop stops. An empty path makes one pass that adds
    // nothing.
    while (start <= os2LibPath.size()) {
        size_t end = os2LibPath.find(';', start);
        if (end == std::string::npos) end = os2LibPath.size();
        std::string entry = os2LibPath.substr(start, end - start);
        std::string host;
        if (!entry.empty() && Os2PathToHost(entry.c_str(), LastComponent::MustExist, host) == NO_ERROR &&
            !host.empty() && host.find(':') == std::string::npos) {
            if (!hostList.empty()) hostList += ':';
            hostList += host;
        }
        start = end + 1;
    }
    return hostList;
}

// Matches the whole name: "BEGINLIBPATH=x" fits BEGINLIBPATH, "BEGINLIBPATH2=x" does not.
bool HasName(const std::string &entry, const char *name) {
    size_t n = std::strlen(name);
    return entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=';
}

// Settings that name host files, taken from the start directory: the child gets them as the
// absolute paths this process used, since it starts elsewhere.
const char *const kPathSettings[] = {"OS2_USER_INI", "OS2_LX_LOADER"};

// entry as the child gets it.
std::string ForChild(const std::string &entry) {
    for (const char *name : kPathSettings) {
        if (HasName(entry, name)) return std::string(name) + "=" + Os2PathFromStart(entry.substr(std::strlen(name) + 1));
    }
    return entry;
}

std::vector<std::string> ChildEnvironment(bool native) {
    std::string libPath = ExtLibPath();
    std::string oldLdPath;
    std::vector<std::string> env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = ForChild(*e);
        if (HasName(entry, "BEGINLIBPATH")) continue;
        if (native && HasName(entry, "LD_LIBRARY_PATH")) {
            oldLdPath = entry.substr(std::strlen("LD_LIBRARY_PATH="));
            continue;
        }
        env.push_back(entry);
    }
    if (!libPath.empty()) env.push_back("BEGINLIBPATH=" + libPath);
    if (native) {
        std::string ldPath = HostLibPath(libPath);
        if (!oldLdPath.empty()) ldPath += (ldPath.empty() ? "" : ":") + oldLdPath;
        if (!ldPath.empty()) env.push_back("LD_LIBRARY_PATH=" + ldPath);
    }
    return env;
}

} // namespace

// Quotes may open or close inside a word: a "b c"d "" gives the three words a, b cd and an empty
// one. There is no escape for a quote, and one left open runs to the end of the string.
std::vector<std::string> SplitProgramArguments(const char *inputs) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char *p = inputs != nullptr ? inputs : ""; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            // Set although no character is added; this is what makes "" count as a word.
            inWord = true;
        } else if (!quoted && (*p == ' ' || *p == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

APIRET BuildChildCommand(const char *os2Program, const char *inputs, ChildCommand &command) {
    std::string hostPath;
    APIRET rc = Os2PathToHost(os2Program, LastComponent::MustExist, hostPath);
    if (rc != NO_ERROR) return rc;
    ProgramKind kind = ProgramKind::Unknown;
    rc = ClassifyProgram(hostPath, kind);
    if (rc != NO_ERROR) return rc;

    command.argv.clear();
    switch (kind) {
    case ProgramKind::Os2:
        if (LxLoader().empty()) return ERROR_BAD_EXE_FORMAT;
        // The inputs stay one unsplit argument, quotes included, and null becomes an empty one, so
        // the loader is always given the same number of arguments.
        command.argv = {LxLoader(), hostPath, inputs != nullptr ? inputs : ""};
        break;
    case ProgramKind::Native:
        command.argv.push_back(hostPath);
        for (std::string &word : SplitProgramArguments(inputs)) command.argv.push_back(word);
        break;
    case ProgramKind::Unknown:
        return ERROR_BAD_EXE_FORMAT;
    }
    command.env = ChildEnvironment(kind == ProgramKind::Native);
    return NO_ERROR;
}
