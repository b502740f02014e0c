// os2-show-loader: an OS2_LX_LOADER that runs nothing. It prints what a self-installing file
// would start on OS/2 (program, argument string, BEGINLIBPATH, the files beside the program)
// and lists the archive named last in the arguments, then exits 0.
#include "hostpath.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Takes a program path and its OS/2 argument string as two arguments and prints one labelled line
// for each thing a real loader would act on. main gets the archive name from ArchiveOf, has
// Os2PathToHost turn it into a host path, and gives that to ListArchive, which runs vxa in a child
// process and waits for it. Parent and child write to the same standard output, so the order of
// flush and fork matters.
const char *const HELP =
    "usage: os2-show-loader PROGRAM ARGUMENTS\n"
    "       os2-show-loader --help | --version\n"
    "\n"
    "Stands in for the OS/2 program loader (set OS2_LX_LOADER to it) and shows what would run:\n"
    "the program's host path, its argument string, BEGINLIBPATH, the files beside the program\n"
    "and the listing of the archive named last in the arguments (by vxa list, found beside\n"
    "this program or on PATH). Runs nothing; exit status 0, or 2 when called without a program.\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "  OS2_LX_LOADER=$(command -v os2-show-loader) OS2_DRIVES=\"C=$PWD\" OS2_PM=headless ./SETUP.EXE\n";

// Without a slash the directory is ".", and a file in the root gives "/" rather than an empty
// string; "/a/SETUP.EXE" gives "/a".
std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A directory that cannot be opened reads like an empty one, "(none)". The names are sorted
// because readdir gives them in no fixed order.
std::string FilesIn(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "(none)" : text;
}

// The archive is the last word of the argument string, quoted when it holds a blank.
std::string ArchiveOf(const std::string &arguments) {
    std::string text = arguments;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (!text.empty() && text.back() == '"') {
        // The search starts at the character before the closing quote. For -x "C:\A B" the size is
        // 11 and open is 3, so the 6 characters from position 4 on are taken: C:\A B.
        size_t open = text.rfind('"', text.size() - 2);
        return open == std::string::npos ? "" : text.substr(open + 1, text.size() - open - 2);
    }
    size_t blank = text.find_last_of(" \t");
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

// vxa beside this program (as installed and as built), else the one on PATH.
std::string VxaProgram() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminating null, hence the byte kept free in self and the terminator set
    // here.
    if (n > 0) {
        self[n] = '\0';
        std::string beside = DirectoryOf(self) + "/vxa";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return "vxa";
}

void ListArchive(const std::string &hostPath) {
    // Text still buffered here would come out behind vxa's listing when standard output is a file
    // or a pipe.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::string vxa = VxaProgram();
        execlp(vxa.c_str(), "vxa", "list", hostPath.c_str(), static_cast<char *>(nullptr));
        fprintf(stderr, "os2-show-loader: cannot run vxa to list the archive\n");
        // _exit rather than exit, so that the child neither runs the parent's exit handlers nor
        // flushes its copies of the stdio buffers.
        _exit(127);
    }
    // The child's status is not looked at: a listing that fails leaves the exit status at 0.
    if (pid > 0) waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(HELP, stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        puts("os2-show-loader " VX_VERSION);
        return 0;
    }
    if (argc < 2) {
        fputs(HELP, stderr);
        return 2;
    }
    std::string program = argv[1];
    std::string arguments = argc >= 3 ? argv[2] : "";
    const char *libPath = getenv("BEGINLIBPATH");
    printf("program:      %s\n", program.c_str());
    printf("arguments:    %s\n", arguments.c_str());
    printf("BEGINLIBPATH: %s\n", libPath != nullptr ? libPath : "(unset)");
    printf("beside it:    %s\n", FilesIn(DirectoryOf(program)).c_str());

    std::string archive = ArchiveOf(arguments);
    std::string hostArchive;
    if (archive.empty() || Os2PathToHost(archive.c_str(), LastComponent::MustExist, hostArchive) != NO_ERROR) {
        printf("archive:      %s (not found on a mapped drive)\n", archive.c_str());
        return 0;
    }
    printf("archive:      %s (%s)\n", archive.c_str(), hostArchive.c_str());
    ListArchive(hostArchive);
    return 0;
}
