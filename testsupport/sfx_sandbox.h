// A sandbox for running real self-installing files: drives C and D on a scratch directory, a
// profile, a recording loader that stands in for the installer, and a trace per run.
#pragma once

#include "testsupport/sandbox.h"
#include "testsupport/trace_reader.h"

#include <map>
#include <string>
#include <vector>

namespace e2e {

// Where the tests put the self-installing file they run, unless a test is about its place.
constexpr char kStub[] = "C:\\DL\\PKG.EXE";

// What the recording loader wrote down about one installer start.
struct LoaderCall {
    std::string program;      // host path of the OS/2 program it was asked to run
    std::string args;         // the argument string, one argument
    int argc = 0;             // how many arguments the loader got (always 2)
    std::string beginLibPath; // BEGINLIBPATH, or "<unset>"
    std::string cwd;          // its working directory (host)
    std::string files;        // names beside the program, blank-separated, sorted
    std::string ini;          // first line of vornix.ini beside the program: where the copy came from
    std::map<std::string, std::string> sums; // file beside the program -> "CRC SIZE" as cksum gives them
    int pid = 0;              // the loader's process id
    std::string tmp, temp;    // TMP and TEMP as it got them, or "<unset>"
    std::map<std::string, std::string> env; // its whole environment (values of one line)
};

// "CRC SIZE" of a host file, as cksum gives them.
std::string Checksum(const std::string &hostPath);

// The installer package's five files, with what the test wants of them.
struct InstallerSpec {
    std::string version = "0.9.21"; // version in vornix.exe's build-level signature
    std::string origin = "embedded"; // written into vornix.ini, so the loader shows which copy ran
    bool withExe = true;              // false: the package lacks vornix.exe
    bool exeIsText = false;           // true: vornix.exe is a text file, no executable
    size_t helpSize = 0;              // nonzero: vornix.hlp holds this many bytes of varied data
};

// One package of an archive: a number and files (host paths).
struct Package {
    int number;
    std::vector<std::string> files;
};

struct RunOptions {
    std::vector<std::string> args;            // command-line arguments for the stub
    std::map<std::string, std::string> env;   // set or override (applied last)
    std::vector<std::string> unset;           // variables removed
    std::string cwd;                          // host directory; default: the stub's own directory
    int loaderExit = 0;                       // the loader's exit code
    int loaderSignal = 0;                     // nonzero: the loader kills itself with this signal
    std::string loaderWaitFor;                // host file the loader waits for before it ends
    std::string loaderBackground;             // host file: the loader leaves a process that waits for it
                                              // (its process id in FILE.pid)
    std::string loaderLeaves;                 // host directory whose entries the loader moves beside
                                              // its program before it ends (same file system)
    bool withLoader = true;                   // false: OS2_LX_LOADER unset, so starting fails
    std::string traceName = "trace.jsonl";    // file under the sandbox root, emptied first
    std::string pidFile;                      // host file that receives the stub's process id
    int timeLimit = 0;                        // seconds; nonzero: a stub still running then is killed (timedOut)
    int memoryLimitMiB = 0;                   // nonzero: the stub's address space is capped (not under sanitizers)
    long long fileSizeLimit = -1;             // not negative: the stub's `ulimit -f`, in bytes (SIGXFSZ at its default)
    bool closedStreams = false;               // true: the stub starts with descriptors 0, 1 and 2 closed
};

struct StubRun {
    vxtest::RunResult result;
    std::vector<vxtest::TraceRecord> trace;
    std::vector<LoaderCall> loaderCalls; // every start the loader saw in this sandbox so far

    int exitCode() const { return result.exitCode; }
    std::vector<vxtest::TraceRecord> calls(const std::string &name) const { return vxtest::TraceCalls(trace, name); }
    // The one WinMessageBox line; its "text" and "title". Empty when there was none.
    int boxCount() const { return static_cast<int>(calls("WinMessageBox").size()); }
    std::string boxText() const;
    std::string boxTitle() const;
};

class SfxSandbox {
public:
    SfxSandbox();

    const std::string &root() const { return root_; }
    // "C:\DL\PKG.EXE" -> <root>/c/DL/PKG.EXE (drive letter lower-case, backslashes to slashes).
    std::string Host(const std::string &os2Path) const;

    // Writes an LX executable whose module description is a build-level signature at version.
    void MakeLx(const std::string &hostOut, const std::string &version) const;
    void MakeLxWithDescription(const std::string &hostOut, const std::string &description,
                               const std::vector<std::string> &extra = {}) const;
    // Package 30000: the five installer files in a fresh directory, by host path in list order
    // (without vornix.exe when withExe is false).
    Package InstallerPackage(const InstallerSpec &recipe) const;
    // A package of one sample file, for archives that must not carry the installer.
    Package SamplePackage(int number = 1) const;
    // Writes a plain archive with vxa create (and its extra options, such as --default-path).
    void MakeArchive(const std::string &hostOut, const std::vector<Package> &packages,
                     const std::vector<std::string> &options = {}) const;
    // Every path below drives C and D, sorted: what a run wrote shows as a difference.
    std::string DriveContents() const;
    // Writes os2stub with the plain archive at hostArchive behind it at an OS/2 path.
    void MakeSelfInstallerFromArchive(const std::string &os2Path, const std::string &hostArchive) const;
    // Writes os2stub with an archive of the packages behind it at an OS/2 path.
    void MakeSelfInstaller(const std::string &os2Path, const std::vector<Package> &packages,
                           const std::vector<std::string> &archiveOptions = {}) const;
    // The usual case: a self-installing file carrying the installer package and a sample one.
    void MakeSelfInstaller(const std::string &os2Path, const InstallerSpec &recipe = {}) const;

    // An installed installer: VORNIX.EXE at version in the OS/2 directory (made as needed).
    void InstallAt(const std::string &os2Dir, const std::string &version) const;
    // Writes the profile: an unrelated application, then [Vornix] Path=value.
    void Register(const std::string &value) const;
    std::string ProfileText() const;
    // The profile as Register writes it, without the Vornix entry.
    static std::string ProfileWithoutEntry();

    // Runs the self-installing file at an OS/2 path.
    StubRun RunStub(const std::string &os2Path, const RunOptions &options = {}) const;
    std::vector<LoaderCall> LoaderCalls() const;

    // Names in a host directory that look like a private unpack directory.
    static std::vector<std::string> PrivateDirsIn(const std::string &hostDir);
    // "VXSFX" and eight upper-case hex digits.
    static bool IsPrivateDirName(const std::string &name);
    // parent (ending in a backslash), a private directory, then "\VORNIX.EXE".
    static bool IsPrivateProgram(const std::string &program, const std::string &parent);

private:
    std::string Tool(const std::vector<std::string> &argv) const; // runs a tool, fails the test on error
    std::string NewWorkDir() const;

    vxtest::ScratchDir scratch_;
    std::string root_;
    mutable int workDirs_ = 0;
};

// count small files in dir, named to sort after the lock file (a removal in name order would
// take the lock file first), and a file two directories further down.
void LayManyFiles(const std::string &dir, int count);
// How many DosDelete lines the trace file holds.
size_t TracedDeletions(const std::string &trace);
// Kills (SIGKILL) the stub whose process id lands in pidFile once its trace shows that many
// deletions; whether it was still running then (else it had ended on its own).
bool KillAfterDeletions(const std::string &pidFile, const std::string &trace, size_t deletions);

// The pieces of the messages, as the user sees them.
std::string DownloadLine();
std::string InvalidDirectoryMessage(const std::string &dir);
std::string TooOldMessage(const std::string &dir, const std::string &versionText);
std::string InstallFirstMessage();
std::string GenericMessage(unsigned long code);

} // namespace e2e
