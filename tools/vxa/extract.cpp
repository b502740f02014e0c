// vxa extract: writes the entries of an archive under a directory, checks each as vxa test
// does, and follows no symbolic link below that directory.
#include "vxa.h"

#include "archive/checksum.h"
#include "archive/entry_copy.h"
#include "archive/entry_name.h"
#include "archive/methods.h"
#include "archive/vxarchive.h"
#include "atomic_output.h"
#include "beneath.h"
#include "decoding.h"
#include "entries.h"
#include "host_files.h"
#include "messages.h"
#include "name_pattern.h"
#include "options.h"
#include "ordered_work.h"
#include "progress_line.h"
#include "selection.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unordered_set>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vxa {

const char *const EXTRACT_HELP =
    "usage: vxa extract [OPTIONS] FILE [PATTERN]...\n"
    "\n"
    "Writes the entries of every package (or of the packages named with -p: the first of each\n"
    "number, as the installer takes it) under DIR, creating the directories the names hold.\n"
    "With PATTERNs, only the entries whose names match one of them: * (any run of characters,\n"
    "separators too), ? and [...] as in the shell, letters in any case and \\ and / alike, as\n"
    "OS/2 compares names; a pattern that matches a directory picks everything below it. A\n"
    "pattern that matches nothing is named.\n"
    "  -C DIR           write under DIR (default: the current directory), made when missing\n"
    "  -p NUMBER        only package NUMBER; may be given more than once\n"
    "  -T LIST, --files-from=LIST\n"
    "                   only the entries named in the file LIST, one name a line (- for\n"
    "                   standard input), each taken as it is, not as a pattern: what\n"
    "                   vxa list --names prints\n"
    "  --null           the names of -T LIST end in NUL (vxa list --names --null, find -print0)\n"
    "  -k               keep files that exist already (each is named as kept)\n"
    "  -v, --verbose    print the path of each file written on standard output\n"
    "  -q, --quiet      neither progress nor summary\n"
    "  -j N, --jobs=N   decode on N threads: several entries at a time, a large bzip2 entry\n"
    "                   on all N (default: the CPUs vxa may run on)\n"
    "  --               the arguments behind it are FILE and PATTERNs, even when they start\n"
    "                   with -\n"
    "A value may also be given as -p30000 or --jobs=4, and flags bundled as -qv.\n"
    "\n"
    "Every entry is checked as vxa test checks it: written up to its declared size and no\n"
    "further, it must fill that size and match its checksum; a damaged entry is named and its\n"
    "file stays as written. Each file is written under a temporary name (.vxa-*.part) in its\n"
    "directory and renamed to its name once written and checked; one that cannot be written\n"
    "whole (disk full) is removed, and so is every one not yet in place when a signal (Ctrl-C)\n"
    "ends the run: an existing file is never left cut short. No symbolic link is followed\n"
    "below DIR (DIR itself may be one): an entry whose path meets a link, in a directory or\n"
    "as the file itself, is named and nothing is written through it. An existing file is\n"
    "replaced by a new one. The archive's default path is not applied, but names that would\n"
    "leave the installer's directory are refused: those that are absolute, hold a ':' or have\n"
    "a \"..\" component, alone or behind the default path. DIR with an entry's name may be at\n"
    "most 255 bytes long, as in the installer, and no entry may overwrite the archive itself.\n"
    "Files get the entry's time as their modification time and mode 0666 less the umask; new\n"
    "directories 0777 less the umask. Ends with a summary line on standard error (files,\n"
    "bytes read and written, time), and shows progress there when it is a terminal. Exit\n"
    "status 1 if any entry could not be written, was damaged or refused, or a package or\n"
    "pattern matched nothing.\n";

namespace {

const size_t OUTPUT_PATH_LIMIT = 255; // DIR, a separator and the name, as the installer's buffer holds them

const Syntax EXTRACT_SYNTAX = {"extract", IN_EXTRACT, EXTRACT_HELP, false, "unknown option ", FileThenPatterns};

// Where an entry goes below DIR: its directories and its file name, '/' between components.
struct OutputPath {
    std::string directory; // empty: DIR itself
    std::string leaf;
    std::string relative() const { return directory.empty() ? leaf : directory + "/" + leaf; }
};

// False when the name ends in a separator or a "." (no file name).
bool SplitName(const std::string &name, OutputPath *path) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= name.size(); i++) {
        if (i < name.size() && name[i] != '\\' && name[i] != '/') {
            part += name[i];
            continue;
        }
        if (i == name.size() && (part.empty() || part == ".")) return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    path->leaf = parts.back();
    path->directory.clear();
    for (size_t i = 0; i + 1 < parts.size(); i++) path->directory += (i ? "/" : "") + parts[i];
    return true;
}

// A directory made as mkdir -p makes it: DIR is the user's choice, links in it are followed.
bool MakeDirectories(const std::string &dir) {
    for (size_t sep = dir.find('/', 1);; sep = dir.find('/', sep + 1)) {
        std::string part = dir.substr(0, sep);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (sep == std::string::npos) break;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The archive file, to recognise an output that would be the archive itself.
struct ArchiveFile {
    struct stat file, directory;
    bool directoryKnown;
    std::string base; // its name in that directory
};

ArchiveFile Identify(const std::string &hostPath, int handle) {
    ArchiveFile a;
    memset(&a.file, 0, sizeof a.file);
    fstat(handle, &a.file);
    size_t slash = hostPath.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    a.base = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    a.directoryKnown = stat(dir.c_str(), &a.directory) == 0;
    return a;
}

// Whether writing leaf in the directory parent would replace the archive: the same file under
// that name, or, in the archive's own directory, a name that differs from the archive's only in
// case: one name to the installer, and one file on a file system that ignores case.
bool OverwritesArchive(int parent, const std::string &leaf, const ArchiveFile &archive) {
    struct stat st;
    bool same = fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, archive.file);
    if (!same && archive.directoryKnown && strcasecmp(leaf.c_str(), archive.base.c_str()) == 0)
        same = fstat(parent, &st) == 0 && SameFile(st, archive.directory);
    return same;
}

// The directory below root that the entries met last go to, opened once for all of them:
// entries of one directory come one after another.
class PlanDirectory {
public:
    explicit PlanDirectory(int root) : root_(root), rootEmpty_(IsEmptyDirectory(root)) {}
    ~PlanDirectory() { release(); }
    // The directory of path, or -1 where there is none (nothing to overwrite there).
    int of(const OutputPath &path) {
        if (opened_ && path.directory == directory_) return fd_;
        release();
        directory_ = path.directory;
        opened_ = true;
        if (directory_.empty()) return fd_ = root_;
        // Below a directory that is not there none is: a new tree costs no look, and a tree new
        // below an existing one a look or two for each of its top directories.
        if (rootEmpty_) return fd_ = -1;
        if (!missing_.empty() && directory_.compare(0, missing_.size(), missing_) == 0 &&
            (directory_.size() == missing_.size() || directory_[missing_.size()] == '/'))
            return fd_ = -1;
        fd_ = OpenBeneath(root_, directory_, O_PATH | O_DIRECTORY);
        if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) rememberMissing();
        return fd_;
    }

private:
    void release() {
        if (fd_ >= 0 && fd_ != root_) close(fd_);
        fd_ = -1;
    }
    // The highest directory of directory_ that is not there.
    void rememberMissing() {
        missing_ = directory_;
        for (size_t slash = missing_.rfind('/'); slash != std::string::npos; slash = missing_.rfind('/')) {
            std::string up = missing_.substr(0, slash);
            int fd = OpenBeneath(root_, up, O_PATH | O_DIRECTORY);
            if (fd >= 0) {
                close(fd);
                break;
            }
            if (errno != ENOENT && errno != ENOTDIR) break;
            missing_ = up;
        }
    }
    // Whether the directory holds nothing but . and .. (false when it cannot be read).
    static bool IsEmptyDirectory(int fd) {
        int dir = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *d = dir < 0 ? nullptr : fdopendir(dir);
        if (!d) {
            if (dir >= 0) close(dir);
            return false;
        }
        bool empty = true;
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            empty = false;
            break;
        }
        closedir(d);
        return empty;
    }
    int root_;
    bool rootEmpty_;
    int fd_ = -1;
    bool opened_ = false;
    std::string directory_;
    std::string missing_; // the last directory found not there
};

// What the extraction will go through, worked out before anything is written.
struct Plan {
    uint64_t bytes = 0;             // declared sizes of the entries picked
    std::string clash;              // the first entry that would overwrite the archive
    // The first package's entries and the result of their walk (CollectEntries), read once
    // for the plan and the extraction.
    std::vector<PackageEntry> firstEntries;
    uint32_t firstResult = 0;
};

Plan MakePlan(VXArchive &archive, int archiveFd, const std::vector<const VXPackHeader *> &packages,
              const Settings &options, Selection &selection, int root, const std::string &defaultPath) {
    Plan plan;
    ArchiveFile self = Identify(options.file, archiveFd);
    PlanDirectory parent(root);
    for (size_t k = 0; k < packages.size(); k++) {
        // Every header, those without the signature too: the walk as ReadEntryHeaders makes it.
        std::vector<PackageEntry> entries;
        uint32_t result = CollectEntries(archive, packages[k], &entries, VX_SIGNATURE_IGNORED);
        for (const PackageEntry &e : entries) {
            const VXFileHeader &h = e.header;
            std::string name = EntryName(h);
            if (!selection.picks(name)) continue;
            plan.bytes += h.size;
            OutputPath path;
            // A kept file is never written, so -k cannot overwrite the archive.
            if (plan.clash.empty() && !options.keep && SplitName(name, &path) &&
                VXEntryPathIsSafe(defaultPath.c_str(), name.c_str())) {
                int directory = parent.of(path);
                if (directory >= 0 && OverwritesArchive(directory, path.leaf, self)) plan.clash = name;
            }
        }
        if (k == 0) {
            plan.firstResult = SignedPart(&entries, result);
            plan.firstEntries = std::move(entries);
        }
    }
    return plan;
}

// The library reads and decodes the entries; the output files are opened here, below a
// descriptor of the directory.
enum Created { CREATED, KEPT, LINK_REFUSED, NOT_A_FILE, NOT_CREATED };

// An output file being written: under a temporary name in its directory until it is whole.
struct PendingOutput {
    int parent = -1; // its directory (root itself, or its run's: see RunDirectory)
    std::string temp;
    int slot = -1;
    int fd = -1;
};

// The directory below root of a run of entries (see RunsOf), made and opened by the first of
// them that gets that far and kept open for the others until the run ends.
struct RunDirectory {
    int fd = -1;
    ~RunDirectory() {
        if (fd >= 0) close(fd);
    }
};

// Creates the output file of path below root, with its directories (those of run, once it has
// them): always a new file, under a temporary name, to be renamed in place of a regular file of
// that name unless keep. A file written into instead would pass the bytes on to every hard link
// of it and keep its old mode; one written under its own name would leave a part of it there
// when the run is ended.
Created CreateOutput(int root, const OutputPath &path, bool keep, PendingFiles &pending, RunDirectory *run,
                     PendingOutput *out, int *error) {
    if (!path.directory.empty() && run->fd < 0) run->fd = MakeDirectoriesBeneath(root, path.directory, 0777);
    int parent = path.directory.empty() ? root : run->fd;
    if (parent < 0) {
        *error = errno;
        return errno == ELOOP ? LINK_REFUSED : NOT_CREATED;
    }
    Created result = CREATED;
    struct stat st;
    if (fstatat(parent, path.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) result = LINK_REFUSED;
        else if (S_ISDIR(st.st_mode)) result = NOT_CREATED, *error = EISDIR;
        else if (!S_ISREG(st.st_mode)) result = NOT_A_FILE;
        else if (keep) result = KEPT;
    } else if (errno != ENOENT) {
        result = NOT_CREATED;
        *error = errno;
    }
    if (result == CREATED) out->fd = pending.create(parent, 0666, &out->temp, &out->slot);
    if (result == CREATED && out->fd < 0) {
        result = errno == ELOOP ? LINK_REFUSED : NOT_CREATED;
        *error = errno;
    }
    if (result == CREATED) out->parent = parent;
    return result;
}

// The temporary file renamed over the entry's name (put in place), or removed.
bool PlaceOutput(const OutputPath &path, PendingFiles &pending, PendingOutput *out, bool put, int *error) {
    bool placed = put && renameat(out->parent, out->temp.c_str(), out->parent, path.leaf.c_str()) == 0;
    *error = errno;
    if (!placed) unlinkat(out->parent, out->temp.c_str(), 0);
    pending.forget(out->slot);
    out->parent = -1;
    return placed;
}

std::string CreateFailure(const VXFileHeader &header, int error) {
    VXEntryReport report = {&header, "", VX_ENTRY_NOT_CREATED, VX_COPY_OK, 0, 0};
    errno = error;
    if (VXErrnoMeansDiskFull()) report.copyResult = VX_COPY_DISK_FULL;
    std::string reason = EntryProblem(report);
    // A directory of that name says enough.
    if (report.copyResult != VX_COPY_DISK_FULL && error != EISDIR) reason += std::string(": ") + strerror(error);
    return reason;
}

// The sink over an output file: every byte written, measured.
struct OutputFile {
    int fd;
    Measure measure; // of the bytes the file holds
};

// Back to an empty file, for a copy that starts again.
bool Rewind(OutputFile *out) {
    if (ftruncate(out->fd, 0) != 0 || lseek(out->fd, 0, SEEK_SET) != 0) return false;
    RestartMeasure(&out->measure);
    return true;
}

long WriteOutput(void *context, const void *data, unsigned long size) {
    OutputFile *out = static_cast<OutputFile *>(context);
    const char *bytes = static_cast<const char *>(data);
    unsigned long done = 0;
    while (done < size) {
        ssize_t n = write(out->fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // errno tells why
        done += (unsigned long)n;
    }
    int error = errno;
    MeasureWrite(&out->measure, data, done);
    errno = error;
    return long(done);
}

struct Extraction {
    const Settings &options;
    PendingFiles &pending;
    VXArchive &archive;
    int archiveFd; // the archive's host file, read with pread by the parallel decoding
    int root;
    std::string prefix;      // DIR made absolute, with a separator behind: for the length limit
    std::string defaultPath; // of the archive
    Progress &progress;
    Summary summary;
    const Selection &selection;
    vxcodec::WorkerPool *pool;
};

// The path of an output file as the user named DIR.
std::string ShownPath(const Settings &options, const OutputPath &path) {
    if (options.dir == ".") return path.relative();
    return options.dir + (options.dir.back() == '/' ? "" : "/") + path.relative();
}

// One entry picked for extraction, from the checks of its name to its report.
struct Job {
    const PackageEntry *entry;
    std::string name;
    OutputPath path;
    PendingOutput output; // created and waiting for the data
    bool kept = false;
    bool copied = false; // the data went to the file: counted in the summary
    uint64_t written = 0;
    std::string problem;
    HeldMessages messages;
    bool opens = false; // its name passed the checks: the output file is to be made
};

// One entry's data into its output file, held to the declared size, by its method's traits (a
// method known to the table: PrepareEntry has refused the others).
VXCopyResult CopyEntryData(Extraction *x, const PackageEntry &e, vxcodec::WorkerPool *pool, OutputFile *out) {
    if (e.offset < 0) return VX_COPY_READ_ERROR;
    VXSink sink = {WriteOutput, out};
    const VXFileHeader &h = e.header;
    if (HasTrait(h, VX_METHOD_AS_IS))
        return CopyStoredEntry(x->archiveFd, uint64_t(e.offset), h, out->fd, &out->measure, pool);
    if (!HasTrait(h, VX_METHOD_BZIP2_BLOCKS)) return DecodeWholeEntry(x->archive, e.offset, h, sink);
    return DecodeBzip2Entry(x->archiveFd, x->archive, uint64_t(e.offset), h, *x->pool, pool == nullptr, sink,
                            [out] { return Rewind(out); });
}

// The checks of the name, on the caller's thread; true when the output file is to be made,
// else the job says why not.
bool PrepareEntry(Extraction *x, Job *job) {
    const VXFileHeader &h = job->entry->header;
    VXEntryReport refusal = {&h, "", VX_ENTRY_WRITTEN, VX_COPY_OK, 0, 0};
    if (x->prefix.size() + job->name.size() > OUTPUT_PATH_LIMIT) refusal.outcome = VX_ENTRY_PATH_TOO_LONG;
    else if (!VXEntryPathIsSafe(x->defaultPath.c_str(), job->name.c_str())) refusal.outcome = VX_ENTRY_UNSAFE_NAME;
    else if (!VXMethodIsKnown(h.method)) refusal.outcome = VX_ENTRY_BAD_METHOD; // nothing is created for it
    if (refusal.outcome != VX_ENTRY_WRITTEN) {
        job->problem = EntryProblem(refusal);
        return false;
    }
    if (!SplitName(job->name, &job->path)) {
        job->problem = "cannot create the output file: no file name behind the last separator";
        return false;
    }
    return true;
}

// The output file with its directories, on the worker that writes it; true when the data are
// to be written, else the job says why not (or that the file was kept).
bool OpenOutput(Extraction *x, Job *job, RunDirectory *run) {
    const VXFileHeader &h = job->entry->header;
    int error = 0;
    switch (CreateOutput(x->root, job->path, x->options.keep, x->pending, run, &job->output, &error)) {
    case CREATED: return true;
    case KEPT:
        job->kept = true;
        Warn(x->options.file + ": " + job->name, "kept: a file of that name exists");
        break;
    case LINK_REFUSED: job->problem = "symbolic link in the output path refused; nothing written"; break;
    case NOT_A_FILE: job->problem = "cannot create the output file: something that is not a file has its name"; break;
    case NOT_CREATED: job->problem = CreateFailure(h, error); break;
    }
    return false;
}

// Writes the data to the temporary file, checks what was written and renames it into place.
// A damaged entry's file is put in place as written; one that could not be written whole
// (disk full, a write error) is removed, and a file of that name stays as it was.
void WriteEntry(Extraction *x, Job *job, vxcodec::WorkerPool *pool) {
    const VXFileHeader &h = job->entry->header;
    int fd = job->output.fd;
    OutputFile out = {fd, {0, VX_CHECKSUM_START, &x->progress, 0}};
    VXCopyResult copy = CopyEntryData(x, *job->entry, pool, &out);
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(h.time1), 0}};
    if (futimens(fd, times) != 0)
        Warn(x->options.file + ": " + job->name, std::string("time not set: ") + strerror(errno));
    errno = 0;
    if (close(fd) != 0 && copy == VX_COPY_OK) copy = VXCopyWriteFailure();
    job->output.fd = -1;
    bool unwritten = copy == VX_COPY_DISK_FULL || copy == VX_COPY_WRITE_ERROR;
    int error = 0;
    bool placed = PlaceOutput(job->path, x->pending, &job->output, !unwritten, &error);
    job->written = out.measure.size;
    job->copied = true;
    std::string shown = ShownPath(x->options, job->path);
    if (x->options.verbose && placed) Say(shown);
    VXEntryReport report = {&h, shown.c_str(), copy == VX_COPY_OK ? VX_ENTRY_WRITTEN : VX_ENTRY_COPY_FAILED, copy,
                            out.measure.size, out.measure.crc};
    job->problem = EntryProblem(report);
    if (!unwritten && !placed) job->problem = std::string("cannot put the file in place: ") + strerror(error);
}

// The entry's messages and its place in the summary, in entry order.
void FinishEntry(Extraction *x, Job *job) {
    ShowHeld(job->messages);
    const VXFileHeader &h = job->entry->header;
    if (job->copied) {
        x->summary.bytesIn += h.compSize;
        x->summary.bytesOut += job->written;
    }
    if (!job->kept) x->summary.files++;
    if (!job->problem.empty()) {
        Complain(x->options.file + ": " + job->name, job->problem);
        x->summary.failed++;
    }
    x->progress.add(h.size - std::min<uint64_t>(job->written, h.size)); // what the sink did not count
}

// Whether two of the jobs meet in one output path (names that differ only in case too, for a
// file system that ignores it): one file written twice, or a file where another entry needs a
// directory. Their files and directories are then made one entry at a time, in entry order, so
// that the one that fails is the one that fails at -j 1.
bool OutputPathShared(const std::vector<Job> &jobs) {
    std::unordered_set<std::string> files, directories;
    std::string last; // the directory of the entry before, whose own directories are in already
    for (const Job &job : jobs) {
        OutputPath path;
        if (!SplitName(job.name, &path)) continue;
        if (!files.insert(FoldCase(path.relative())).second) return true;
        std::string directory = FoldCase(path.directory);
        if (directory == last) continue;
        last = directory;
        for (size_t end = 0; end != std::string::npos && !directory.empty();) {
            end = directory.find('/', end + 1);
            directories.insert(directory.substr(0, end));
        }
    }
    for (const std::string &file : files)
        if (directories.count(file)) return true;
    return false;
}

// Entries one after another in one directory, made and written by one worker in turn: a
// directory takes one change at a time, so workers that made files in the same one would
// only wait for each other. An entry whose work goes to the pool's workers is a run of its own.
struct Run {
    size_t first, end;
};

std::vector<Run> RunsOf(const std::vector<Job> &jobs) {
    const size_t MOST_ENTRIES = 64;       // a run stays short beside the window of work in flight
    const uint64_t MOST_BYTES = 1u << 20; // and small enough for its worker to finish soon
    std::vector<Run> runs;
    uint64_t bytes = 0;
    for (size_t i = 0; i < jobs.size(); i++) {
        const VXFileHeader &h = jobs[i].entry->header;
        bool alone = UsesThePool(h);
        bool joins = !runs.empty() && !alone && !UsesThePool(jobs[i - 1].entry->header) &&
                     jobs[i].path.directory == jobs[i - 1].path.directory && i - runs.back().first < MOST_ENTRIES &&
                     bytes + h.compSize <= MOST_BYTES;
        if (joins) {
            runs.back().end = i + 1;
            bytes += h.compSize;
        } else {
            runs.push_back({i, i + 1});
            bytes = h.compSize;
        }
    }
    return runs;
}

// The picked entries of one package: their names checked in order here, their files made and
// written on the workers, several runs of them at a time, and reported in order.
void ExtractEntries(Extraction *x, const std::vector<PackageEntry> &entries) {
    std::vector<Job> jobs;
    for (const PackageEntry &e : entries) {
        std::string name = EntryName(e.header);
        if (x->selection.picked(name)) {
            jobs.emplace_back();
            jobs.back().entry = &e;
            jobs.back().name = name;
        }
    }
    for (Job &job : jobs) job.opens = PrepareEntry(x, &job);
    std::vector<Run> runs = RunsOf(jobs);
    OrderedWork work;
    work.prepare = [&](size_t r) {
        bool opens = false;
        for (size_t i = runs[r].first; i < runs[r].end; i++) opens = opens || jobs[i].opens;
        return opens;
    };
    // A run of more than one entry holds no pool work: see RunsOf.
    auto drives = [&](size_t r) { return UsesThePool(jobs[runs[r].first].entry->header); };
    work.drives = drives;
    work.cost = [&](size_t r) {
        size_t most = 0; // its entries are written one after another
        for (size_t i = runs[r].first; i < runs[r].end; i++) most = std::max(most, DecodeEntryCost(jobs[i].entry->header));
        return most;
    };
    work.weight = [&](size_t r) {
        uint64_t sum = 0;
        for (size_t i = runs[r].first; i < runs[r].end; i++) sum += EntryWeight(jobs[i].entry->header);
        return sum;
    };
    work.run = [&](size_t r) {
        RunDirectory directory;
        for (size_t i = runs[r].first; i < runs[r].end; i++) {
            if (!jobs[i].opens) continue;
            HoldMessages(&jobs[i].messages);
            if (OpenOutput(x, &jobs[i], &directory)) WriteEntry(x, &jobs[i], drives(r) ? x->pool : nullptr);
            HoldMessages(nullptr);
        }
    };
    work.finish = [&](size_t r) {
        for (size_t i = runs[r].first; i < runs[r].end; i++) FinishEntry(x, &jobs[i]);
    };
    RunInOrder(runs.size(), *x->pool, OutputPathShared(jobs) ? 1 : InFlightFor(*x->pool), work);
}

// DIR, made when missing, as a descriptor to open paths below; -1 after a complaint.
int OpenTarget(const std::string &dir, std::string *prefix) {
    std::string target, error;
    if (!LibraryPath(dir, &target, &error)) {
        Complain(dir, error);
        return -1;
    }
    if (!MakeDirectories(target)) {
        Complain(dir, std::string("cannot create the directory: ") + strerror(errno));
        return -1;
    }
    int root = open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) Complain(dir, std::string("cannot open the directory: ") + strerror(errno));
    *prefix = target + (target.back() == '/' ? "" : "/");
    return root;
}

// The chosen packages written below root, once the plan finds nothing in the way; the exit status.
Exit ExtractPackages(const Settings &options, Selection &selection, VXArchive &archive, int archiveFd, int root,
                     const std::string &prefix) {
    int missing = 0;
    std::vector<const VXPackHeader *> chosen = selection.packages(archive, &missing);
    std::string defaultPath = FieldText(archive.archiveHeader.defaultPath, sizeof archive.archiveHeader.defaultPath);
    Plan plan = MakePlan(archive, archiveFd, chosen, options, selection, root, defaultPath);
    if (!plan.clash.empty()) {
        Complain(options.file + ": " + plan.clash, "would overwrite the archive itself; nothing extracted");
        return EXIT_FAILED;
    }
    Progress progress("extract", plan.bytes, options.quiet);
    vxcodec::WorkerPool pool(PoolThreads(JobCount(unsigned(options.jobs))), RUNNING_BYTES);
    // An entry holds its temporary file while it runs, on a worker or on this thread.
    PendingFiles pending(pool.threads() + 1);
    Extraction x = {options, pending, archive, archiveFd, root, prefix, defaultPath, progress, Summary(), selection, &pool};
    for (size_t k = 0; k < chosen.size(); k++) {
        const VXPackHeader *p = chosen[k];
        std::vector<PackageEntry> entries;
        uint32_t result = k == 0 ? plan.firstResult : CollectEntries(archive, p, &entries);
        if (k == 0) entries = std::move(plan.firstEntries);
        ExtractEntries(&x, entries);
        if (result) {
            Complain(options.file + ": package " + std::to_string(p->number), ReasonOf(result));
            x.summary.failed++;
        }
    }
    missing += selection.reportUnused();
    progress.finish(x.summary);
    return x.summary.failed || missing ? EXIT_FAILED : EXIT_OK;
}

Exit ExtractArchive(const Settings &options) {
    if (options.file.empty()) return UsageError("extract", "no FILE given");
    Selection selection;
    if (!selection.load(options)) return EXIT_FAILED;
    VXArchive archive;
    int archiveFd = -1;
    if (!OpenArchiveAndFile(options.file, archive, &archiveFd)) return EXIT_FAILED;
    std::string prefix;
    int root = OpenTarget(options.dir, &prefix);
    Exit status = root < 0 ? EXIT_FAILED : ExtractPackages(options, selection, archive, archiveFd, root, prefix);
    if (root >= 0) close(root);
    close(archiveFd);
    archive.close();
    return status;
}

} // namespace

Exit Extract(const std::vector<std::string> &args) { return RunCommand(EXTRACT_SYNTAX, args, ExtractArchive); }

} // namespace vxa
