// The end-to-end sandbox; see sfx_sandbox.h.
#include "testsupport/sfx_sandbox.h"

#include "testsupport/data_patterns.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#ifndef DOWNLOAD_ADDRESS
// Builds a small world for a self-extracting installer: host directories that serve as drives C
// and D, packages and stubs made with the project's tools, and a shell script in the installer's
// place. RunStub ties them together: it points the layer at the sandbox through environment
// variables, runs the stub, then gathers its result, its trace and the records the script appended
// to loader.log. LoaderScript writes those records and LoaderCalls parses them, so the two must
// change together. The free functions supply message texts, file checksums and a way to kill a run
// partway through its deletions.
#define DOWNLOAD_ADDRESS "https://vornix.example.org/"
#endif

namespace e2e {

namespace {

// LoaderCalls compares whole lines with this, so no other line of a record may equal it.
const char kRecordEnd[] = "--end--";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

// The stand-in for the installer. It writes one record per start (its environment too), then,
// when asked, moves entries into its own directory (what an installer leaves behind), leaves a
// process of its own in the background that waits for a file, waits (at most a minute, so a
// broken test cannot hang) for a file, and ends with a code or a signal.
std::string LoaderScript(const std::string &log) {
    // The record is written before anything is moved or waited for, so its file list and checksums
    // show the directory as the installer found it. ${TMP-<unset>} without a colon keeps an empty
    // variable apart from a missing one. The background process gives up the standard streams;
    // otherwise it would hold the stub's output pipes open and a reader would wait for it. Each
    // wait is 1200 rounds of 0.05 s, which makes the minute. The log path stands in single quotes,
    // so it must not contain one.
    return "#!/bin/bash\n"
           "dir=$(dirname \"$1\")\n"
           "{\n"
           "  echo \"program=$1\"\n"
           "  echo \"args=$2\"\n"
           "  echo \"argc=$#\"\n"
           "  echo \"pid=$$\"\n"
           "  echo \"tmp=${TMP-<unset>}\"\n"
           "  echo \"temp=${TEMP-<unset>}\"\n"
           "  echo \"beginlibpath=${BEGINLIBPATH-<unset>}\"\n"
           "  echo \"cwd=$(pwd)\"\n"
           "  echo \"files=$(cd \"$dir\" && LC_ALL=C ls -A | tr '\\n' ' ')\"\n"
           "  echo \"ini=$(head -n 1 \"$dir/vornix.ini\" 2>/dev/null)\"\n"
           "  for f in \"$dir\"/*; do [ -f \"$f\" ] && echo \"sum=$(basename \"$f\") $(cksum < \"$f\")\"; done\n"
           "  env | sed 's/^/env=/'\n"
           "  echo \"" + std::string(kRecordEnd) + "\"\n"
           "} >> '" + log + "'\n"
           "if [ -n \"$LOADER_BACKGROUND\" ]; then\n"
           "  ( for i in $(seq 1200); do [ -e \"$LOADER_BACKGROUND\" ] && break; sleep 0.05; done ) </dev/null >/dev/null 2>&1 &\n"
           "  echo $! > \"$LOADER_BACKGROUND.pid\"\n"
           "fi\n"
           "if [ -n \"$LOADER_LEAVES\" ]; then\n"
           "  find \"$LOADER_LEAVES\" -mindepth 1 -maxdepth 1 -exec mv -t \"$dir\" {} +\n"
           "fi\n"
           "if [ -n \"$LOADER_WAIT_FOR\" ]; then\n"
           "  for i in $(seq 1200); do [ -e \"$LOADER_WAIT_FOR\" ] && break; sleep 0.05; done\n"
           "fi\n"
           "if [ -n \"$LOADER_SIGNAL\" ]; then kill -\"$LOADER_SIGNAL\" $$; fi\n"
           "exit ${LOADER_EXIT:-0}\n";
}

// Resolves links, so that the root is spelled as the kernel reports it, for example in the
// script's cwd record.
std::string RealPath(const std::string &path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) throw std::runtime_error("realpath failed: " + path);
    return buf;
}

// A path without a slash comes back whole, since substr then takes npos as its length; callers
// pass absolute paths.
std::string Dirname(const std::string &path) { return path.substr(0, path.rfind('/')); }

} // namespace

// Only the first box in the trace is read; a run that showed none gives an empty string.
std::string StubRun::boxText() const {
    auto boxes = calls("WinMessageBox");
    return boxes.empty() ? std::string() : boxes.front()["text"];
}

std::string StubRun::boxTitle() const {
    auto boxes = calls("WinMessageBox");
    return boxes.empty() ? std::string() : boxes.front()["title"];
}

// root_ is computed from scratch_, so scratch_ must be declared before it in the class. The run
// directory becomes XDG_RUNTIME_DIR, which by convention only its owner may enter, hence mode
// 0700.
SfxSandbox::SfxSandbox() : root_(RealPath(scratch_.path())) {
    for (const char *dir : {"c", "c/TEMP", "c/DL", "d", "run", "work"}) vxtest::MakeDirs(root_ + "/" + dir);
    ::chmod((root_ + "/run").c_str(), 0700);
    vxtest::WriteFile(root_ + "/loader.sh", LoaderScript(root_ + "/loader.log"), 0755);
}

// Maps a drive path to its host path: "C:\TEMP\" becomes root_ + "/c/TEMP". Only the drive letter
// is lowered; the rest keeps its case, which matters on a Linux file system. No slash is added
// after the drive, so the path must bring its own, or be the bare drive.
std::string SfxSandbox::Host(const std::string &os2Path) const {
    if (os2Path.size() < 2 || os2Path[1] != ':') throw std::runtime_error("not a drive path: " + os2Path);
    std::string rest = os2Path.substr(2);
    for (char &c : rest)
        if (c == '\\') c = '/';
    char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(os2Path[0])));
    std::string host = root_ + "/" + std::string(1, drive) + rest;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

// Throws on any exit code but 0, so a sandbox that could not be built stops the test here instead
// of failing later in the stub.
std::string SfxSandbox::Tool(const std::vector<std::string> &argv) const {
    vxtest::RunResult r = vxtest::Run(argv);
    if (r.exitCode != 0) {
        std::string line;
        for (const std::string &a : argv) line += a + " ";
        throw std::runtime_error("tool failed (" + std::to_string(r.exitCode) + "): " + line + "\n" + r.err);
    }
    return r.out;
}

// Each call gets its own numbered directory, from 1, so equal file names in two packages do not
// overwrite each other.
std::string SfxSandbox::NewWorkDir() const {
    std::string dir = root_ + "/work/" + std::to_string(++workDirs_);
    vxtest::MakeDirs(dir);
    return dir;
}

// The description has the form OS/2's BLDLEVEL reads: vendor and version between "@#" and "#@",
// then free text.
void SfxSandbox::MakeLx(const std::string &hostOut, const std::string &version) const {
    MakeLxWithDescription(hostOut, "@#Vornix Project:" + version + "#@Vornix installer");
}

// Extra options go in ahead of the output path, which has to stay the last argument.
void SfxSandbox::MakeLxWithDescription(const std::string &hostOut, const std::string &description,
                                       const std::vector<std::string> &extra) const {
    std::vector<std::string> argv = {vxtest::BinPath("mklx"), "--description", description};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(hostOut);
    Tool(argv);
}

// The order of p.files is the order the files are handed to the archiver: the program if wanted,
// three data files, then vornix.ini. The ini's only line is recipe.origin, which the loader script
// records, so a test can tell which package was unpacked.
Package SfxSandbox::InstallerPackage(const InstallerSpec &recipe) const {
    std::string dir = NewWorkDir();
    Package p{30000, {}};
    if (recipe.withExe) {
        if (recipe.exeIsText) vxtest::WriteFile(dir + "/vornix.exe", "this is no executable\n");
        else MakeLx(dir + "/vornix.exe", recipe.version);
        p.files.push_back(dir + "/vornix.exe");
    }
    for (const char *name : {"vxartl.dll", "vornix.hlp", "vornix.tmf"}) {
        vxtest::WriteFile(dir + "/" + name, std::string("data of ") + name + "\n");
        p.files.push_back(dir + "/" + name);
    }
    // Overwrites the short help file written above; its path is already in the list and must not
    // be added twice.
    if (recipe.helpSize != 0) vxtest::WriteFile(dir + "/vornix.hlp", vxtest::HelpTextAndNoise(recipe.helpSize));
    vxtest::WriteFile(dir + "/vornix.ini", recipe.origin + "\n");
    p.files.push_back(dir + "/vornix.ini");
    return p;
}

Package SfxSandbox::SamplePackage(int number) const {
    std::string dir = NewWorkDir();
    vxtest::WriteFile(dir + "/readme.txt", "a sample file of the archive\n");
    return Package{number, {dir + "/readme.txt"}};
}

void SfxSandbox::MakeArchive(const std::string &hostOut, const std::vector<Package> &packages,
                             const std::vector<std::string> &options) const {
    std::vector<std::string> argv = {vxtest::BinPath("vxa"), "create"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(hostOut);
    // Files belong to the --package before them, as in: vxa create options out --package 1 a b
    // --package 2 c. The number therefore has to come before its files.
    for (const Package &p : packages) {
        argv.push_back("--package");
        argv.push_back(std::to_string(p.number));
        argv.insert(argv.end(), p.files.begin(), p.files.end());
    }
    Tool(argv);
}

// The target's directory is made first, so the installer can be placed anywhere on either drive.
void SfxSandbox::MakeSelfInstallerFromArchive(const std::string &os2Path, const std::string &hostArchive) const {
    std::string out = Host(os2Path);
    vxtest::MakeDirs(Dirname(out));
    Tool({vxtest::BinPath("vxa"), "sfx", vxtest::BinPath("os2stub"), hostArchive, out});
}

void SfxSandbox::MakeSelfInstaller(const std::string &os2Path, const std::vector<Package> &packages,
                                   const std::vector<std::string> &archiveOptions) const {
    std::string archive = NewWorkDir() + "/archive.vxa";
    MakeArchive(archive, packages, archiveOptions);
    MakeSelfInstallerFromArchive(os2Path, archive);
}

// The sample package goes in first, so the installer package is never the first one in the
// archive.
void SfxSandbox::MakeSelfInstaller(const std::string &os2Path, const InstallerSpec &recipe) const {
    std::vector<Package> packages = {SamplePackage()};
    packages.push_back(InstallerPackage(recipe));
    MakeSelfInstaller(os2Path, packages);
}

void SfxSandbox::InstallAt(const std::string &os2Dir, const std::string &version) const {
    std::string dir = Host(os2Dir);
    vxtest::MakeDirs(dir);
    MakeLx(dir + "/VORNIX.EXE", version);
}

// Replaces the whole profile. It differs from ProfileWithoutEntry() only by the added section, so
// a test can check that the other entry survives.
void SfxSandbox::Register(const std::string &value) const {
    vxtest::WriteFile(root_ + "/OS2.INI", ProfileWithoutEntry() + "[Vornix]\nPath=" + value + "\n");
}

std::string SfxSandbox::ProfileWithoutEntry() { return "[Other]\nKey=kept as it is\n"; }

std::string SfxSandbox::ProfileText() const { return vxtest::ReadFile(root_ + "/OS2.INI"); }

// Blocks until the stub ends. The trace of an earlier run is deleted first, so a stub that writes
// none is not credited with old calls.
StubRun SfxSandbox::RunStub(const std::string &os2Path, const RunOptions &options) const {
    std::string exe = Host(os2Path);
    std::string trace = root_ + "/" + options.traceName;
    ::unlink(trace.c_str());
    std::map<std::string, std::string> env = {
        {"OS2_DRIVES", "C=" + root_ + "/c;D=" + root_ + "/d"},
        {"OS2_USER_INI", root_ + "/OS2.INI"},
        {"OS2_PM", "headless"},
        {"OS2_TRACE", trace},
        {"XDG_RUNTIME_DIR", root_ + "/run"},
        {"TMP", "C:\\TEMP"},
        {"LOADER_EXIT", std::to_string(options.loaderExit)},
    };
    // Keeps the tester's own environment from steering the stub or the script. The LOADER_ names
    // stay listed even when a value is set below, so this relies on env winning over unset in the
    // child.
    std::vector<std::string> unset = {"TEMP", "TMPDIR", "DISPLAY", "OS2_SCREEN", "BEGINLIBPATH", "LOADER_WAIT_FOR",
                                      "LOADER_SIGNAL", "LOADER_BACKGROUND",
                                      "LOADER_LEAVES"};
    if (options.withLoader) env["OS2_LX_LOADER"] = root_ + "/loader.sh";
    else unset.push_back("OS2_LX_LOADER");
    if (!options.loaderWaitFor.empty()) env["LOADER_WAIT_FOR"] = options.loaderWaitFor;
    if (options.loaderSignal != 0) env["LOADER_SIGNAL"] = std::to_string(options.loaderSignal);
    if (!options.loaderBackground.empty()) env["LOADER_BACKGROUND"] = options.loaderBackground;
    if (!options.loaderLeaves.empty()) env["LOADER_LEAVES"] = options.loaderLeaves;
    // Erasing from env as well is what lets a caller drop a default such as TMP. The caller's env
    // is applied last and overrides everything before it.
    for (const std::string &u : options.unset) {
        env.erase(u);
        unset.push_back(u);
    }
    for (const auto &kv : options.env) env[kv.first] = kv.second;

    // The wrappers pass paths as shell arguments ($0, "$@") and not inside the script text, so
    // spaces and quotes in them do no harm.
    std::vector<std::string> argv = {exe};
    if (!options.pidFile.empty()) // the shell becomes the stub, keeping its process id
        argv = {"/bin/sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", options.pidFile, exe};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // This wrapper goes outermost, after the arguments are in place, and the limit is inherited
    // through each exec. ulimit -v counts KiB, so 64 MiB is passed as 65536. If the limit cannot
    // be set, && keeps the stub from running without it.
    if (options.memoryLimitMiB != 0 && !kSanitized) // a sanitizer's shadow memory would not fit
        argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -v \"$0\" && exec \"$@\"",
                                   std::to_string(options.memoryLimitMiB * 1024)});
    vxtest::ChildOptions child;
    child.argv = argv;
    child.env = env;
    child.unset = unset;
    child.cwd = options.cwd.empty() ? Dirname(exe) : options.cwd;
    child.fileSizeLimit = options.fileSizeLimit;
    if (options.closedStreams) child.in = child.out = child.err = vxtest::Stream::Closed;
    StubRun run;
    // timeLimit is in seconds and Run takes milliseconds: 5 becomes 5000, and 0 becomes -1, no
    // limit.
    run.result = vxtest::Run(child, options.timeLimit != 0 ? options.timeLimit * 1000 : -1);
    run.trace = vxtest::ReadTrace(trace);
    // loader.log is only appended to, so this also returns the calls of earlier runs in the same
    // sandbox.
    run.loaderCalls = LoaderCalls();
    return run;
}

// Lists paths only, so a file whose bytes changed looks the same. Sorting by byte value makes two
// listings comparable whatever the locale.
std::string SfxSandbox::DriveContents() const {
    const char *list = "find \"$0\" \"$1\" | LC_ALL=C sort";
    return vxtest::Run({"/bin/sh", "-c", list, root_ + "/c", root_ + "/d"}).out;
}

std::vector<LoaderCall> SfxSandbox::LoaderCalls() const {
    std::vector<LoaderCall> calls;
    std::istringstream in(vxtest::ReadFile(root_ + "/loader.log"));
    std::string line;
    LoaderCall call;
    while (std::getline(in, line)) {
        // A call is stored only at its end mark, so a record cut off by a kill is dropped. The
        // reset keeps fields from leaking into the next record.
        if (line == kRecordEnd) {
            calls.push_back(call);
            call = LoaderCall();
            continue;
        }
        // Splits at the first equals sign only, since values may hold more: "env=TMP=C:\TEMP"
        // gives the key env and the value "TMP=C:\TEMP", which is split once more below.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // In files, tr leaves a space behind the last name, which is cut off; for an empty list
        // npos + 1 wraps to 0 and gives an empty string. A sum such as "vornix.ini 123 45" is
        // stored as "123 45" under the file's name.
        if (key == "program") call.program = value;
        else if (key == "args") call.args = value;
        else if (key == "argc") call.argc = std::atoi(value.c_str());
        else if (key == "beginlibpath") call.beginLibPath = value;
        else if (key == "cwd") call.cwd = value;
        else if (key == "files") call.files = value.substr(0, value.find_last_not_of(' ') + 1);
        else if (key == "ini") call.ini = value;
        else if (key == "pid") call.pid = std::atoi(value.c_str());
        else if (key == "tmp") call.tmp = value;
        else if (key == "temp") call.temp = value;
        else if (key == "sum") call.sums[value.substr(0, value.find(' '))] = value.substr(value.find(' ') + 1);
        else if (key == "env" && value.find('=') != std::string::npos)
            call.env[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
    }
    return calls;
}

// Accepts VXSFX and eight hexadecimal digits in upper case, 13 characters in all, such as
// VXSFX0012AB3F; lower-case digits are refused.
bool SfxSandbox::IsPrivateDirName(const std::string &name) {
    if (name.size() != 13 || name.compare(0, 5, "VXSFX") != 0) return false;
    for (size_t i = 5; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'A' || name[i] > 'F')) return false;
    return true;
}

// parent must end with its backslash, because the directory name is expected right behind it. With
// "C:\TEMP\" the length must be 8 + 13 + 11 = 32. Checking the length first keeps the substr calls
// within the string.
bool SfxSandbox::IsPrivateProgram(const std::string &program, const std::string &parent) {
    const std::string tail = "\\VORNIX.EXE";
    if (program.size() != parent.size() + 13 + tail.size()) return false;
    return program.compare(0, parent.size(), parent) == 0 && IsPrivateDirName(program.substr(parent.size(), 13)) &&
           program.compare(parent.size() + 13, tail.size(), tail) == 0;
}

// Goes by the name alone, so a plain file with such a name is reported too.
std::vector<std::string> SfxSandbox::PrivateDirsIn(const std::string &hostDir) {
    std::vector<std::string> found;
    for (const std::string &name : vxtest::ListDir(hostDir))
        if (IsPrivateDirName(name)) found.push_back(name);
    return found;
}

std::string Checksum(const std::string &hostPath) {
    // Reading through standard input keeps the file name out of cksum's output, so the result can
    // be compared directly with an entry of LoaderCall::sums.
    vxtest::RunResult r = vxtest::Run({"/bin/sh", "-c", "cksum < \"$0\"", hostPath});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The space at the end is part of the text, and messages that close with this line end in it too.
std::string DownloadLine() { return std::string("The latest Vornix can be obtained from ") + DOWNLOAD_ADDRESS + ". "; }

std::string InvalidDirectoryMessage(const std::string &dir) {
    return "The Vornix OS2.INI entry points to the directory \"" + dir +
           "\", but that directory is invalid. To avoid further problems, the Vornix OS2.INI entry has been "
           "deleted. If you did have an existing VORNIX.EXE in that directory, you can run that executable to "
           "re-register it as the active Vornix installation. Otherwise you should install a fresh Vornix. " +
           DownloadLine();
}

std::string TooOldMessage(const std::string &dir, const std::string &versionText) {
    return "The Vornix that is currently installed on your system is too old to support this archive. Your "
           "version in \"" +
           dir + "\" is " + versionText + "." +
           ", but self-installing executables require at least Vornix version 0.9.14 to install. " + DownloadLine();
}

std::string InstallFirstMessage() {
    return "To install this archive, you need to install Vornix 0.9.14 or higher first. " + DownloadLine();
}

std::string GenericMessage(unsigned long code) {
    return "An unhandled error occured in the self-extracting archive. The following error was reported: " +
           std::to_string(code);
}

// Makes count numbered files and one more two directories down. With count 3 these are w00000 to
// w00002, each holding its number; the slash is already in name.
void LayManyFiles(const std::string &dir, int count) {
    vxtest::MakeDirs(dir + "/deeper/still");
    std::ofstream(dir + "/deeper/still/last") << "last";
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/w%05d", i);
        std::ofstream(dir + name) << i;
    }
}

size_t TracedDeletions(const std::string &trace) {
    std::string text = vxtest::ReadFile(trace);
    size_t count = 0;
    // The closing quote keeps longer names such as DosDeleteDir from being counted.
    const std::string call = "\"DosDelete\"";
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) ++count;
    return count;
}

// RunStub does not return before the stub ends, so this has to run beside it, with the pidFile and
// trace of the same run. True means the process was still running just before the signal was sent.
bool KillAfterDeletions(const std::string &pidFile, const std::string &trace, size_t deletions) {
    pid_t pid = 0;
    // A missing or still empty pid file reads as 0, which keeps the polling going.
    vxtest::WaitUntil([&] { return (pid = std::atoi(vxtest::ReadFile(pidFile).c_str())) > 0; });
    if (pid <= 0) return false;
    // Also stops when the process ends by itself, so a run with too few deletions does not use up
    // the full minute.
    vxtest::WaitUntil([&] { return TracedDeletions(trace) >= deletions || !vxtest::IsRunning(pid); }, 60000);
    // Asked before the signal, because kill also succeeds on a zombie and its result alone would
    // not show that the run was interrupted.
    bool running = vxtest::IsRunning(pid);
    return ::kill(pid, SIGKILL) == 0 && running;
}

} // namespace e2e
