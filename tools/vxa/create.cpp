// vxa create: an archive from files and directories, one package per --package, compressed on
// several threads in a fixed order and written through a temporary file renamed at the end.
#include "vxa.h"

#include "archive/writer.h"
#include "atomic_output.h"
#include "decoding.h"
#include "encoder.h"
#include "host_files.h"
#include "inputs.h"
#include "limits.h"
#include "messages.h"
#include "options.h"
#include "ordered_work.h"
#include "sfx.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace vxa {

// Turns the parsed arguments into an archive in stages, each of which can end the run with a
// complaint. CreateArchive checks the arguments, fills a CreateOptions, reads the script and
// extended data, collects the inputs and only then calls WriteArchive. There the encoder delivers
// the entries in input order to a writer on the descriptor of an ArchiveOutput, and Commit puts
// the result in place. The writer options and the file list point into the Settings and the
// CreateOptions, so both must stay unchanged while the archive is written.
const char *const CREATE_HELP =
    "usage: vxa create [OPTIONS] ARCHIVE --package NUMBER[=NAME] INPUT... [--package ...]\n"
    "\n"
    "Writes ARCHIVE with one package per --package. An INPUT is a PATH or PATH=PREFIX: a file\n"
    "is stored under its base name, a directory adds every file below it, named relative to it\n"
    "with backslashes, sorted; with =PREFIX they go below PREFIX\\ ('/' or '\\' between its\n"
    "parts). The last '=' of a word splits it: a PATH that holds '=' is given with '=' behind\n"
    "it (a=b= stores a=b; a=b=doc stores it below doc\\).\n"
    "Options may also follow the paths; name a file that starts with a dash as ./-name.\n"
    "\n"
    "choosing the inputs:\n"
    "  --files-from FILE, -T FILE\n"
    "                        add the paths listed in FILE (- for standard input), one a line,\n"
    "                        to the package named last, where the option stands; each is\n"
    "                        stored under the path as the list gives it (relative, no \"..\";\n"
    "                        \"./\" dropped; no =PREFIX), a directory with every file below it\n"
    "  --null                the lists end each path with a NUL (find -print0), not a line end\n"
    "  --exclude PATTERN     leave out every file or directory whose stored name, or any run\n"
    "                        of its parts from any of them, matches PATTERN (extract's rules:\n"
    "                        * ? [...], letters in any case, \\ and / alike); may be repeated\n"
    "\n"
    "what goes into the archive:\n"
    "  --revision 3|4        archive revision (default 4)\n"
    "  --default-path TEXT   put in front of every name when the installer extracts\n"
    "  --script FILE         installation script (at most 65535 bytes)\n"
    "  --extended FILE       extended data, kept as it is\n"
    "  --creator TEXT        creator text (default \"vxa " VX_VERSION "\")\n"
    "  --vendor TEXT         vendor text\n"
    "  --web TEXT            web address\n"
    "  --mtime TIME          every entry gets TIME, UTC: @SECONDS (since 1970),\n"
    "                        YYYY-MM-DD or \"YYYY-MM-DD HH:MM:SS\"\n"
    "  --store               store files as they are (default: bzip2, except for files\n"
    "                        that bzip2 does not make smaller, which are stored)\n"
    "  --method NAME         make files with method NAME: stored (as --store) or bzip2\n"
    "                        (the default); a file it does not make smaller is stored\n"
    "  --level 1-9           bzip2 block size level (default 9)\n"
    "  --sfx[=STUB]          make ARCHIVE a self-installing file at once, as vxa sfx would\n"
    "                        from STUB and the archive (default STUB: the installed stub,\n"
    "                        lib/vxa/os2stub beside vxa's bin/, or os2stub beside vxa)\n"
    "  --force               with --sfx, take a STUB that vxa sfx would refuse\n"
    "  -j N, --jobs=N        compress on N threads (default: the CPUs vxa may run on);\n"
    "                        the archive is the same for every N\n"
    "  --strict              any warning fails the run: exit status 1, nothing written\n"
    "  -q, --quiet           neither progress nor summary (warnings still show)\n"
    "  --                    the words behind it are no options\n"
    "A value may also be given as --level=5 or -j4, and flags bundled as -qj4.\n"
    "\n"
    "What the format cannot hold is left out and named with a warning: FIFOs, sockets,\n"
    "devices, dangling links, links to directories, empty directories. A file or directory\n"
    "that cannot be read is left out as an error: the archive is written without it and the\n"
    "exit status is 1. Every input is checked before anything is written; each name that\n"
    "breaks a limit of the format or collides with another (names that differ only in case\n"
    "are one name to OS/2) is named, and then nothing is written (exit status 1).\n"
    "Entry times are the files' modification times, clamped to 1970-2106 (with a warning)\n"
    "and, when SOURCE_DATE_EPOCH is set (seconds since 1970), to no later than it; --mtime\n"
    "sets them instead. Everything else in the archive depends only on the inputs.\n"
    "\n"
    "Ends with a summary line on standard error (files, inputs left out, bytes in, archive\n"
    "bytes out, time), and shows progress there while it compresses when standard error is\n"
    "a terminal.\n";

namespace {

const uint16_t INSTALLER_PACKAGE = 30000;

// Filled step by step in CreateArchive and passed on as const from WriteArchive on. Its writer
// member points into script and extended as well as into the Settings, and WriteArchive keeps
// pointers into packages, so a copy or a later change would leave those pointers aimed at the
// wrong data.
struct CreateOptions {
    VXWriterOptions writer;
    Compression compression;
    InputRules rules;
    Collected collected;
    bool quiet = false, strict = false;
    std::string archive, script, extended;
    std::string stub; // --sfx: the stub ARCHIVE is made with; else empty
    bool force = false;
    std::vector<InputPackage> packages;
};

// Options may stand anywhere; other words behind --package are its paths ("./-x" for a file
// whose name starts with a dash), the first before it is ARCHIVE.
std::string CreateOperand(Settings *s, const std::string &word) {
    // What came before decides where a word goes: in "a.vxa --package 1 x y" the first word
    // becomes ARCHIVE, x and y become paths of package 1. A second word ahead of the first
    // --package is refused.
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
    if (!s.nameLists.empty()) return "--files-from before --package";
    if (s.force && !s.sfx) return "--force goes with --sfx";
    if (s.packages.size() > MAX_PACKAGES) return "more than " + std::to_string(MAX_PACKAGES) + " packages";
    // Declared outside the loop over the packages, so that "-" in the lists of two different
    // packages is refused just as two in one package are.
    bool standardInput = false;
    for (const PackageArgument &p : s.packages) {
        if (p.paths.empty() && p.lists.empty()) return "package " + std::to_string(p.number) + " names no PATH";
        for (const ListArgument &l : p.lists) {
            if (l.file == "-" && standardInput) return "--files-from - given twice (standard input is read once)";
            standardInput = standardInput || l.file == "-";
        }
    }
    struct Limit {
        const std::string *text;
        size_t longest;
        const char *what;
    } limits[] = {{&s.defaultPath, MAX_DEFAULT_PATH, "--default-path"},
                  {&s.creator, MAX_CREATOR, "--creator"},
                  {&s.vendor, MAX_VENDOR, "--vendor"},
                  {&s.web, MAX_WEB, "--web"}};
    // Lengths count bytes, not characters, and a text of exactly the longest size passes.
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
    // No limit is set on the extended data here; their size counts in CheckArchiveSize, which
    // CollectInputs calls later.
    if (!s.extendedPath.empty() && !ReadWholeFile(s.extendedPath, &o->extended, &error)) {
        Complain(s.extendedPath, error);
        return false;
    }
    return true;
}

// The times the entries get, from --mtime and SOURCE_DATE_EPOCH: "" or the usage error.
std::string TimeRules(const Settings &s, InputRules *rules) {
    // --mtime returns before the environment is looked at, so a malformed SOURCE_DATE_EPOCH does
    // no harm beside it. setTime is set even when the text does not parse, but the caller then
    // ends the run with the usage error.
    if (!s.mtime.empty()) {
        rules->setTime = true;
        return ParseEntryTime(s.mtime, &rules->time)
                   ? ""
                   : "--mtime takes @SECONDS, YYYY-MM-DD or \"YYYY-MM-DD HH:MM:SS\" (UTC, 1970 to 2106): " + s.mtime;
    }
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return "";
    std::string text = epoch;
    // Only digits, and 19 of them at most: the largest such number, just under 10^19, still fits
    // the 64 bits strtoull returns, so the conversion below cannot overflow. Signs and blanks,
    // which strtoull would take, are refused here too.
    if (text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return "SOURCE_DATE_EPOCH must be a number of seconds since 1970: " + text;
    unsigned long long seconds = strtoull(epoch, nullptr, 10);
    rules->clampTime = true;
    // Entry times have 32 bits, so a later moment becomes the last one they can hold: 5000000000
    // turns into 4294967295. A plain conversion would wrap it to a time long past.
    rules->time = uint32_t(std::min<unsigned long long>(seconds, UINT32_MAX));
    return "";
}

// The files of every package, each input checked and every refusal named; false when there
// is one.
bool CollectInputs(CreateOptions *o) {
    for (InputPackage &p : o->packages) CollectPackage(p, o->rules, &o->collected);
    // Needs the files of all packages, and the size of the extended data, so ReadDataFiles must
    // have run before this function. What it refuses is counted in collected like the refusals of
    // single inputs.
    CheckArchiveSize(o->packages, (o->compression.method->traits & VX_METHOD_AS_IS) != 0, o->extended.size(),
                     &o->collected);
    return o->collected.refusals == 0;
}

// Under --strict, a warning or an unreadable input so far ends the run before the archive is
// in place; complains then.
bool StrictlyClean(const CreateOptions &o) {
    // Warnings and unreadable inputs are counted apart and either is enough to stop a strict run.
    // Two warnings and one unreadable input give "2 warnings and 1 unreadable"; with no warnings
    // the text starts at the second part.
    size_t warnings = WarningCount();
    if (!o.strict || (warnings == 0 && o.collected.unreadable == 0)) return true;
    std::string what = warnings ? std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") : "";
    if (o.collected.unreadable)
        what += (what.empty() ? "" : " and ") + std::to_string(o.collected.unreadable) + " unreadable";
    Complain(o.archive, "nothing written: --strict, and " + what);
    return false;
}

// The input that ARCHIVE names too (it would be replaced), or null.
const InputFile *ArchiveAmongInputs(const CreateOptions &o) {
    // Compares device and inode rather than paths, so that ARCHIVE is recognised under another
    // spelling, through a symbolic link or as a hard link. If stat fails, as it does for an
    // ARCHIVE that does not exist yet, no input is reported.
    struct stat target;
    if (stat(o.archive.c_str(), &target) != 0) return nullptr;
    for (const InputPackage &p : o.packages)
        for (const InputFile &f : p.files)
            if (f.device == target.st_dev && f.inode == target.st_ino) return &f;
    return nullptr;
}

// The writer's options from the arguments and the data read; the texts stay in s and o.
void SetWriterOptions(const Settings &s, CreateOptions *o) {
    // Zero stands for no --revision given and leaves the default of VXWriterOptions as it is.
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
bool WriteEntries(const CreateOptions &o, VXArchiveWriter &writer, Encoder &encoder, VXWriteResult *result) {
    // Counts through all packages without starting again, because the encoder was given one flat
    // list of files in this same order. With packages of 2 and 3 files, the second package begins
    // at index 2. A change to either loop must be made in the other.
    size_t index = 0;
    for (const InputPackage &p : o.packages) {
        *result = writer.beginPackage(p.number, p.name.c_str());
        for (size_t k = 0; k < p.files.size() && *result == VX_WRITE_OK; k++, index++) {
            std::string error;
            *result = encoder.write(index, writer, &error);
            // Two kinds of failure come back: a text in error concerns the input file, is reported
            // here with its path and returns false; a bad *result without a text is the writer's
            // and is left to WriteArchive, which reports it under the archive's name.
            if (!error.empty()) {
                Complain(p.files[k].hostPath, error);
                return false;
            }
            // Taken out of the writer's results because the file that crossed the limit is known
            // only here; WriteArchive could name just the archive.
            if (*result == VX_WRITE_TOO_LARGE) {
                Complain(p.files[k].hostPath, "brings the archive over 2 GB, which the format cannot hold");
                return false;
            }
        }
        // Without this the next beginPackage would overwrite the failure in *result, and the
        // caller could take a broken archive for a whole one.
        if (*result != VX_WRITE_OK) break;
    }
    return true;
}

// Where the plain archive is written: ARCHIVE through a temporary file, or with --sfx an
// unnamed file (nothing to leave behind) that the self-installing file is then made from.
class ArchiveOutput {
public:
    // An empty stub selects the plain archive. The constructor does not complain itself: the
    // caller must test fd() for a negative value and ask failure() for the reason.
    explicit ArchiveOutput(const CreateOptions &o) : o_(o) {
        if (o.stub.empty()) {
            atomic_.reset(new AtomicOutput(o.archive));
            fd_ = atomic_->fd();
            return;
        }
        size_t slash = o.archive.rfind('/');
        const char *tmp = getenv("TMPDIR");
        // The archive's own directory is tried first, then TMPDIR or /tmp. For "/a.exe" the slash
        // is at 0, and the inner choice keeps one character, "/", where a length of 0 would give
        // an empty path.
        std::string places[] = {slash == std::string::npos ? "." : o.archive.substr(0, slash ? slash : 1),
                                tmp && *tmp ? tmp : "/tmp"};
        for (const std::string &dir : places) {
            // O_TMPFILE makes a file without a name, which the system frees once its last
            // descriptor is closed, even if the run is killed. Some file systems do not support
            // it, which is why there is a second place to try.
            if ((fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) >= 0) break;
            // Keeps the reason of the first place, the archive's own directory. The text may be
            // set although the second place worked, so it means something only while fd_ is
            // negative.
            if (failure_.empty()) failure_ = dir + ": " + strerror(errno);
        }
    }
    ~ArchiveOutput() {
        // With atomic_ set the descriptor belongs to the AtomicOutput, which closes it itself;
        // closing it here too could hit an unrelated file that has been given the same number
        // since.
        if (!atomic_ && fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // Why there is no fd.
    std::string failure() const { return atomic_ ? atomic_->failure() : failure_; }
    // ARCHIVE in place; false after a complaint.
    bool commit() {
        std::string error;
        if (!atomic_) return WriteSelfInstallingFile(o_.stub, fd_, "the archive of " + o_.archive, o_.archive,
                                                     o_.force) == EXIT_OK;
        // 0666 is the mode before the umask, which AtomicOutput::commit takes off: with a umask of
        // 022 the archive gets 0644. The temporary file would otherwise keep the owner-only mode
        // mkstemp gives it.
        if (atomic_->commit(0666, &error)) return true;
        Complain(o_.archive, error);
        return false;
    }

private:
    const CreateOptions &o_;
    // Null with --sfx; the other methods tell the two ways of writing apart by this pointer.
    std::unique_ptr<AtomicOutput> atomic_;
    int fd_ = -1;
    std::string failure_;
};

// The archive whole: renamed over ARCHIVE (or joined to the stub), and the summary line; exit
// status 1 when an input could not be read.
Exit Commit(const CreateOptions &o, ArchiveOutput &out, Progress &progress, const Summary &counted) {
    // Asked again although CreateArchive has asked already, since compressing and writing may have
    // added warnings. It must stay ahead of out.commit(), the last point at which an existing
    // ARCHIVE is still untouched.
    if (!StrictlyClean(o)) return EXIT_FAILED;
    Summary summary = counted;
    if (!out.commit()) return EXIT_FAILED;
    struct stat written;
    // Taken from the finished file, so with --sfx the stub counts as well. A failing stat only
    // makes the summary show 0; the archive is in place by then.
    summary.bytesOut = stat(o.archive.c_str(), &written) == 0 ? uint64_t(written.st_size) : 0;
    progress.finish(summary);
    return o.collected.unreadable ? EXIT_FAILED : EXIT_OK;
}

Exit WriteArchive(const CreateOptions &o) {
    std::vector<const InputFile *> files;
    Summary summary;
    for (const InputPackage &p : o.packages)
        for (const InputFile &f : p.files) {
            // The address of an element of p.files, valid only as long as no package or file is
            // added to or removed from o.
            files.push_back(&f);
            summary.bytesIn += f.size;
        }
    summary.files = files.size();
    summary.leftOut = o.collected.leftOut;
    // Declared ahead of the writer and the encoder, so it is destroyed after them. Each return
    // before Commit relies on its destructor: the temporary file is removed, or the unnamed one
    // closed, and an existing ARCHIVE stays as it was.
    ArchiveOutput out(o);
    if (out.fd() < 0) {
        Complain(o.archive, out.failure());
        return EXIT_FAILED;
    }
    VXArchiveWriter writer;
    VXWriteResult result = writer.begin(out.fd(), o.writer, int(o.packages.size()));
    if (result != VX_WRITE_OK) {
        Complain(o.archive, VXWriteResultText(result));
        return EXIT_FAILED;
    }
    Progress progress("create", summary.bytesIn, o.quiet);
    vxcodec::WorkerPool pool(PoolThreads(JobCount(o.compression.jobs)), RUNNING_BYTES);
    // Takes files, progress and pool, which are declared before it and so outlive it: locals are
    // destroyed in reverse order, the encoder ahead of the pool.
    Encoder encoder(files, o.compression, progress, pool);
    if (!WriteEntries(o, writer, encoder, &result)) return EXIT_FAILED;
    // Only after every entry went in; the truncation below then uses the writer's final position,
    // so it must follow finish.
    if (result == VX_WRITE_OK) result = writer.finish();
    // Stored data written over compressed ones may have left bytes behind the end.
    if (result == VX_WRITE_OK && ftruncate(out.fd(), off_t(writer.position())) != 0) result = VXWriteFailure();
    progress.finish();
    if (result != VX_WRITE_OK) {
        Complain(o.archive, VXWriteResultText(result));
        return EXIT_FAILED;
    }
    return Commit(o, out, progress, summary);
}

Exit CreateArchive(const Settings &s) {
    std::string problem = ArgumentProblem(s);
    if (!problem.empty()) return UsageError("create", problem);
    CreateOptions o;
    o.archive = s.archive;
    o.quiet = s.quiet;
    o.strict = s.strict;
    o.force = s.force;
    if (s.sfx) {
        std::string error;
        o.stub = s.stub.empty() ? InstalledStub(&error) : s.stub;
        if (o.stub.empty()) {
            Complain("create --sfx", error);
            return EXIT_FAILED;
        }
        // The stub is checked before the inputs are read, so an unusable one ends the run before
        // any compressing is done.
        if (!StubUsable(o.stub, o.force)) return EXIT_FAILED;
    }
    o.compression = {VXFindMethod(s.method), int(s.level), unsigned(s.jobs)};
    o.rules.excludes = s.excludes;
    o.rules.nullEnded = s.nullEnds;
    problem = TimeRules(s, &o.rules);
    if (!problem.empty()) return UsageError("create", problem);
    for (const PackageArgument &p : s.packages) o.packages.push_back({p, {}});
    bool hasInstaller = false;
    for (const InputPackage &p : o.packages) hasInstaller = hasInstaller || p.number == INSTALLER_PACKAGE;
    // Its result is held back until CollectInputs has run, so that one run names the problems of
    // the data files and those of the inputs together. The order matters: the size check in
    // CollectInputs reads o.extended.
    bool dataRead = ReadDataFiles(s, &o);
    if (!CollectInputs(&o) || !dataRead) return EXIT_FAILED;
    if (!hasInstaller)
        Warn(o.archive, "no package 30000 (the installer): the self-installing file will need an installed Vornix");
    // Possible only after CollectInputs, which fills in the files whose device and inode are
    // compared.
    if (const InputFile *input = ArchiveAmongInputs(o))
        return UsageError("create", "ARCHIVE " + o.archive + " is also the input " + input->hostPath);
    // Stands behind the collecting and the warning about package 30000, yet ahead of WriteArchive,
    // so a strict run that has already failed neither creates a temporary file nor compresses
    // anything.
    if (!StrictlyClean(o)) return EXIT_FAILED;
    // Stores bare pointers to the texts in s and o; from here on neither may be changed until
    // WriteArchive returns.
    SetWriterOptions(s, &o);
    return WriteArchive(o);
}

} // namespace

Exit Create(const std::vector<std::string> &args) { return RunCommand(CREATE_SYNTAX, args, CreateArchive); }

} // namespace vxa
