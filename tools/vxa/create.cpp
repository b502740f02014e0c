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

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
    "  -j N                  compress on N threads (default: the machine's cores);\n"
    "                        the archive is the same for every N\n"
    "  -q                    neither progress nor summary (warnings still show)\n"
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

const Syntax CREATE_SYNTAX = {"create", IN_CREATE, CREATE_HELP, true, false,
                              "unknown option, or one without its value: ", CreateOperand};

// What the arguments must hold once all are read: "" or the usage error.
std::string ArgumentProblem(const Settings &s) {
    if (s.archive.empty()) return "no ARCHIVE given";
    if (s.packages.empty()) return "no --package given";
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
bool WriteEntries(const CreateOptions &o, VXArchiveWriter &writer, Encoder &encoder, uint32_t *result) {
    size_t index = 0;
    for (const InputPackage &p : o.packages) {
        *result = writer.beginPackage(p.number, p.name.c_str());
        for (size_t k = 0; k < p.files.size() && !*result; k++, index++) {
            std::string error;
            *result = encoder.write(index, writer, &error);
            if (!error.empty()) {
                Complain(p.files[k].hostPath, error);
                return false;
            }
            if (*result == VX_WRITE_TOO_LARGE) {
                Complain(p.files[k].hostPath, "brings the archive over 2 GB, which the format cannot hold");
                return false;
            }
        }
        if (*result) break;
    }
    return true;
}

// The archive whole: renamed over ARCHIVE, and the summary line.
int Commit(const CreateOptions &o, AtomicOutput &out, Progress &progress, const Summary &counted) {
    Summary summary = counted;
    off_t size = lseek(out.fd(), 0, SEEK_END);
    summary.bytesOut = size > 0 ? uint64_t(size) : 0;
    std::string error;
    if (!out.commit(0666, &error)) {
        Complain(o.archive, error);
        return EXIT_FAILED;
    }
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
    AtomicOutput out(o.archive);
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
    vxcodec::WorkerPool pool(PoolThreads(JobCount(o.compression.jobs)), RUNNING_BYTES);
    Encoder encoder(files, o.compression, progress, pool);
    if (!WriteEntries(o, writer, encoder, &result)) return EXIT_FAILED;
    if (!result) result = writer.finish();
    // Stored data written over compressed ones may have left bytes behind the end.
    if (!result && ftruncate(out.fd(), off_t(writer.position())) != 0) result = VX_WRITE_IO_ERROR;
    progress.finish();
    if (result) {
        Complain(o.archive, VXWriteResultText(result));
        return EXIT_FAILED;
    }
    return Commit(o, out, progress, summary);
}

int CreateArchive(const Settings &s) {
    std::string problem = ArgumentProblem(s);
    if (!problem.empty()) return UsageError("create", problem);
    CreateOptions o;
    o.archive = s.archive;
    o.quiet = s.quiet;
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
