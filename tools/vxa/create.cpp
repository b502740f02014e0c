// vxa create: an archive from files and directories, one package per --package, compressed on
// several threads in a fixed order and written through a temporary file renamed at the end.
#include "vxa.h"

#include "archive/writer.h"
#include "atomic_output.h"
#include "encoder.h"
#include "host_files.h"
#include "inputs.h"
#include "limits.h"
#include "messages.h"
#include "options.h"
#include "sfx.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace vxa {

const char *const CREATE_HELP =
    "usage: vxa create [OPTIONS] ARCHIVE --package NUMBER[=NAME] PATH... [--package ...]\n"
    "\n"
    "Writes ARCHIVE with one package per --package. A file PATH is stored under its base name;\n"
    "a directory adds every file below it, named relative to it with backslashes, sorted.\n"
    "Options may also follow the paths; name a file that starts with a dash as ./-name.\n"
    "\n"
    "options:\n"
    "  --revision 3|4        archive revision (default 4)\n"
    "  --default-path TEXT   put in front of every name when the installer extracts\n"
    "  --script FILE         installation script (at most 65535 bytes)\n"
    "  --extended FILE       extended data, kept as it is\n"
    "  --creator TEXT        creator text (default \"vxa 0.9.20\")\n"
    "  --vendor TEXT         vendor text\n"
    "  --web TEXT            web address\n"
    "  --store               store files as they are (default: bzip2, except for files\n"
    "                        that bzip2 does not make smaller, which are stored)\n"
    "  --level 1-9           bzip2 block size level (default 9)\n"
    "  --sfx[=STUB]          make ARCHIVE a self-installing file at once, as vxa sfx would\n"
    "                        from STUB and the archive (default STUB: the installed stub,\n"
    "                        lib/vxa/os2stub beside vxa's bin/, or os2stub beside vxa)\n"
    "  --force               with --sfx, take a STUB that vxa sfx would refuse\n"
    "  -j N, --jobs=N        compress on N threads (default: the CPUs vxa may run on);\n"
    "                        the archive is the same for every N\n"
    "  -q, --quiet           neither progress nor summary (warnings still show)\n"
    "  --                    the words behind it are no options\n"
    "A value may also be given as --level=5 or -j4, and flags bundled as -qj4.\n"
    "\n"
    "Ends with a summary line on standard error (files, bytes in, archive bytes out, time),\n"
    "and shows progress there while it compresses when standard error is a terminal.\n";

namespace {

const uint16_t INSTALLER_PACKAGE = 30000;

struct CreateOptions {
    VXWriterOptions writer;
    Compression compression;
    bool quiet = false;
    std::string archive, script, extended;
    std::string stub; // --sfx: the stub ARCHIVE is made with; else empty
    bool force = false;
    std::vector<InputPackage> packages;
};

// Options may stand anywhere; other words behind --package are its paths ("./-x" for a file
// whose name starts with a dash), the first before it is ARCHIVE.
std::string CreateOperand(Settings *s, const std::string &word) {
    if (!s->packages.empty()) s->packages.back().paths.push_back(word);
    else if (s->archive.empty()) s->archive = word;
    else return "unexpected argument " + word + " (files follow --package NUMBER)";
    return "";
}

const Syntax CREATE_SYNTAX = {"create", IN_CREATE, CREATE_HELP, true,
                              "unknown option, or one without its value: ", CreateOperand};

// What the arguments must hold once all are read: "" or the usage error.
std::string ArgumentProblem(const Settings &s) {
    if (s.archive.empty()) return "no ARCHIVE given";
    if (s.packages.empty()) return "no --package given";
    if (s.force && !s.sfx) return "--force goes with --sfx";
    if (s.packages.size() > MAX_PACKAGES) return "more than " + std::to_string(MAX_PACKAGES) + " packages";
    for (const PackageArgument &p : s.packages)
        if (p.paths.empty()) return "package " + std::to_string(p.number) + " names no PATH";
    struct Limit {
        const std::string *text;
        size_t longest;
        const char *what;
    } limits[] = {{&s.defaultPath, MAX_DEFAULT_PATH, "--default-path"},
                  {&s.creator, MAX_CREATOR, "--creator"},
                  {&s.vendor, MAX_VENDOR, "--vendor"},
                  {&s.web, MAX_WEB, "--web"}};
    for (const Limit &l : limits)
        if (l.text->size() > l.longest) return std::string(l.what) + " longer than " + std::to_string(l.longest) + " bytes";
    return "";
}

// The script and the extended data read whole; complains when one cannot be.
bool ReadDataFiles(const Settings &s, CreateOptions *o) {
    std::string error;
    if (!s.scriptPath.empty()) {
        if (!ReadWholeFile(s.scriptPath, &o->script, &error)) {
            Complain(s.scriptPath, error);
            return false;
        }
        if (o->script.size() > MAX_SCRIPT_SIZE) {
            Complain(s.scriptPath, "script larger than " + std::to_string(MAX_SCRIPT_SIZE) + " bytes");
            return false;
        }
    }
    if (!s.extendedPath.empty() && !ReadWholeFile(s.extendedPath, &o->extended, &error)) {
        Complain(s.extendedPath, error);
        return false;
    }
    return true;
}

// The files of every package, within the format's limits; complains when they are not.
bool CollectInputs(CreateOptions *o) {
    Failure failure;
    for (InputPackage &p : o->packages)
        if (!CollectPackage(p, &failure)) {
            Complain(failure.subject, failure.reason);
            return false;
        }
    if (CheckArchiveSize(o->packages, o->compression.store, o->extended.size(), &failure)) return true;
    Complain(failure.subject, failure.reason);
    return false;
}

// The input that ARCHIVE names too (it would be replaced), or null.
const InputFile *ArchiveAmongInputs(const CreateOptions &o) {
    struct stat target;
    if (stat(o.archive.c_str(), &target) != 0) return nullptr;
    for (const InputPackage &p : o.packages)
        for (const InputFile &f : p.files)
            if (f.device == target.st_dev && f.inode == target.st_ino) return &f;
    return nullptr;
}

// The writer's options from the arguments and the data read; the texts stay in s and o.
void SetWriterOptions(const Settings &s, CreateOptions *o) {
    if (s.revision) o->writer.revision = uint16_t(s.revision);
    o->writer.defaultPath = s.defaultPath.c_str();
    o->writer.creator = s.creator.c_str();
    o->writer.vendor = s.vendor.c_str();
    o->writer.web = s.web.c_str();
    o->writer.script = o->script.data();
    o->writer.scriptSize = uint32_t(o->script.size());
    o->writer.extendedData = o->extended.data();
    o->writer.extendedSize = uint32_t(o->extended.size());
}

// The entries of every package in order, as the encoder hands them out: false after a
// complaint about a file, else *result is the writer's.
bool WriteEntries(const CreateOptions &o, VXArchiveWriter &writer, Encoder &encoder, Progress &progress,
                  uint32_t *result) {
    size_t index = 0;
    for (const InputPackage &p : o.packages) {
        *result = writer.beginPackage(p.number, p.name.c_str());
        for (size_t k = 0; k < p.files.size() && !*result; k++, index++) {
            Slot &slot = encoder.take(index);
            if (slot.streamed) *result = StreamEntry(writer, p.files[k], o.compression, progress, &slot.error);
            if (!slot.error.empty()) {
                Complain(p.files[k].hostPath, slot.error);
                return false;
            }
            if (!slot.streamed) *result = writer.addEntry(slot.entry);
            if (*result == VX_WRITE_TOO_LARGE) {
                Complain(p.files[k].hostPath, "brings the archive over 2 GB, which the format cannot hold");
                return false;
            }
            encoder.release(index);
        }
        if (*result) break;
    }
    return true;
}

// Where the plain archive is written: ARCHIVE through a temporary file, or with --sfx an
// unnamed file (nothing to leave behind) that the self-installing file is then made from.
class ArchiveOutput {
public:
    explicit ArchiveOutput(const CreateOptions &o) : o_(o) {
        if (o.stub.empty()) {
            atomic_.reset(new AtomicOutput(o.archive));
            fd_ = atomic_->fd();
            return;
        }
        size_t slash = o.archive.rfind('/');
        const char *tmp = getenv("TMPDIR");
        std::string places[] = {slash == std::string::npos ? "." : o.archive.substr(0, slash ? slash : 1),
                                tmp && *tmp ? tmp : "/tmp"};
        for (const std::string &dir : places)
            if ((fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) >= 0) break;
    }
    ~ArchiveOutput() {
        if (!atomic_ && fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // ARCHIVE in place; false after a complaint.
    bool commit() {
        std::string error;
        if (!atomic_) return WriteSelfInstallingFile(o_.stub, fd_, "the archive of " + o_.archive, o_.archive,
                                                     o_.force) == EXIT_OK;
        if (atomic_->commit(0666, &error)) return true;
        Complain(o_.archive, error);
        return false;
    }

private:
    const CreateOptions &o_;
    std::unique_ptr<AtomicOutput> atomic_;
    int fd_ = -1;
};

// The archive whole: renamed over ARCHIVE (or joined to the stub), and the summary line.
int Commit(ArchiveOutput &out, Progress &progress, const Summary &counted, const std::string &archive) {
    Summary summary = counted;
    if (!out.commit()) return EXIT_FAILED;
    struct stat written;
    summary.bytesOut = stat(archive.c_str(), &written) == 0 ? uint64_t(written.st_size) : 0;
    progress.finish(summary);
    return EXIT_OK;
}

int WriteArchive(const CreateOptions &o) {
    std::vector<const InputFile *> files;
    Summary summary;
    for (const InputPackage &p : o.packages)
        for (const InputFile &f : p.files) {
            files.push_back(&f);
            summary.bytesIn += f.size;
        }
    summary.files = files.size();
    ArchiveOutput out(o);
    if (out.fd() < 0) {
        Complain(o.archive, strerror(errno));
        return EXIT_FAILED;
    }
    VXArchiveWriter writer;
    uint32_t result = writer.begin(out.fd(), o.writer, int(o.packages.size()));
    if (result) {
        Complain(o.archive, VXWriteResultText(result));
        return EXIT_FAILED;
    }
    Progress progress("create", summary.bytesIn, o.quiet);
    Encoder encoder(files, o.compression, progress);
    if (!WriteEntries(o, writer, encoder, progress, &result)) return EXIT_FAILED;
    if (!result) result = writer.finish();
    // Stored data written over compressed ones may have left bytes behind the end.
    if (!result && ftruncate(out.fd(), off_t(writer.position())) != 0) result = VX_WRITE_IO_ERROR;
    progress.finish();
    if (result) {
        Complain(o.archive, VXWriteResultText(result));
        return EXIT_FAILED;
    }
    return Commit(out, progress, summary, o.archive);
}

int CreateArchive(const Settings &s) {
    std::string problem = ArgumentProblem(s);
    if (!problem.empty()) return UsageError("create", problem);
    CreateOptions o;
    o.archive = s.archive;
    o.quiet = s.quiet;
    o.force = s.force;
    if (s.sfx) {
        std::string error;
        o.stub = s.stub.empty() ? InstalledStub(&error) : s.stub;
        if (o.stub.empty()) {
            Complain("create --sfx", error);
            return EXIT_FAILED;
        }
        if (!StubUsable(o.stub, o.force)) return EXIT_FAILED;
    }
    o.compression = {s.store, int(s.level), unsigned(s.jobs)};
    for (const PackageArgument &p : s.packages) o.packages.push_back({p, {}});
    if (!ReadDataFiles(s, &o) || !CollectInputs(&o)) return EXIT_FAILED;
    bool hasInstaller = false;
    for (const InputPackage &p : o.packages) hasInstaller = hasInstaller || p.number == INSTALLER_PACKAGE;
    if (!hasInstaller)
        Warn(o.archive, "no package 30000 (the installer): the self-installing file will need an installed Vornix");
    if (const InputFile *input = ArchiveAmongInputs(o))
        return UsageError("create", "ARCHIVE " + o.archive + " is also the input " + input->hostPath);
    SetWriterOptions(s, &o);
    return WriteArchive(o);
}

} // namespace

int Create(const std::vector<std::string> &args) { return RunCommand(CREATE_SYNTAX, args, CreateArchive); }

} // namespace vxa
