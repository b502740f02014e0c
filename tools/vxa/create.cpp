// vxa create and vxa sfx: archives from files and directories, compressed on several threads
// in a fixed order, and self-installing files. Output goes to a temporary file renamed at the end.
#include "vxa.h"

#include "archive/checksum.h"
#include "archive/vxarchive.h"
#include "archive/writer.h"
#include "codec/bzip2_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <queue>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>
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

const char *const SFX_HELP =
    "usage: vxa sfx [--force] STUB ARCHIVE OUT\n"
    "\n"
    "Writes OUT: the STUB program with the plain ARCHIVE behind it (as revision 4, every offset\n"
    "moved by the stub's length) and a copy of the header at the end of the file where the stub\n"
    "looks first. OUT gets the run bit.\n"
    "STUB must be an executable (ELF, or MZ/LX) that holds no archive yet; OUT may be neither\n"
    "input.\n"
    "  --force   take a STUB that is no executable or already holds an archive\n";

namespace {

const size_t MAX_FILES_PER_PACKAGE = INT16_MAX; // VXPackHeader::fileCount is signed 16-bit
const uint64_t MAX_ARCHIVE_SIZE = INT32_MAX;     // offsets are signed 32-bit
const uint16_t INSTALLER_PACKAGE = 30000;

struct InputFile {
    std::string hostPath;
    std::string name; // entry name, backslashes
    uint32_t time = 0;
    uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

struct InputPackage {
    uint16_t number = 0;
    std::string name;
    std::vector<std::string> paths;
    std::vector<InputFile> files;
};

struct CreateOptions {
    VXWriterOptions writer;
    std::string defaultPath, creator = "vxa 0.9.20", vendor, web;
    std::string scriptPath, extendedPath, script, extended;
    bool store = false;
    bool quiet = false;
    int level = 9;
    unsigned jobs = 0;
    std::string archive;
    std::vector<InputPackage> packages;
};

// Why collecting the files of a package failed: the file concerned and the reason.
struct Failure {
    std::string subject, reason;
};

bool Fail(Failure *failure, const std::string &subject, const std::string &reason) {
    *failure = {subject, reason};
    return false;
}

// What a non-regular file is, for the warning that leaves it out.
std::string KindOf(const struct stat &st) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a directory";
    return "not a regular file";
}

// A regular file that cannot be opened for reading is left out with a warning.
bool Readable(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Warn(path, std::string("cannot be read (") + strerror(errno) + "), left out");
        return false;
    }
    ::close(fd);
    return true;
}

bool Inside(const std::string &path, const std::string &top) {
    return path == top || (path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

// Every regular file below dir, named relative to the top directory with backslashes. A link to
// a file is stored as that file; whatever else the format cannot hold (links to directories,
// which could also loop, dangling links, FIFOs, sockets, devices, unreadable files, empty
// directories) is named in a warning and left out.
bool CollectDirectory(const std::string &dir, const std::string &prefix, const std::string &top,
                      std::vector<InputFile> *files, Failure *failure) {
    DIR *d = opendir(dir.c_str());
    if (!d) return Fail(failure, dir, strerror(errno));
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return Fail(failure, path, strerror(errno));
        if (S_ISLNK(st.st_mode)) {
            if (stat(path.c_str(), &st) != 0) {
                Warn(path, "dangling link, left out");
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                Warn(path, "link to a directory, left out");
                continue;
            }
            if (S_ISREG(st.st_mode)) {
                char *target = realpath(path.c_str(), nullptr);
                if (target && !Inside(target, top))
                    Warn(path, std::string("link to ") + target + ", outside the tree; stored as that file");
                free(target);
            }
        }
        if (n.find('\\') != std::string::npos)
            return Fail(failure, path, "a backslash in a file name would read as a directory separator");
        if (S_ISDIR(st.st_mode)) {
            DIR *sub = opendir(path.c_str());
            bool empty = sub != nullptr;
            while (sub && empty) {
                dirent *e = readdir(sub);
                if (!e) break;
                empty = strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0;
            }
            if (sub) closedir(sub);
            if (empty) {
                Warn(path, "empty directory, left out (the archive holds files only)");
                continue;
            }
            if (!CollectDirectory(path, prefix + n + "\\", top, files, failure)) return false;
        } else if (!S_ISREG(st.st_mode)) {
            Warn(path, KindOf(st) + ", left out");
        } else if (Readable(path)) {
            files->push_back({path, prefix + n, uint32_t(st.st_mtime), uint64_t(st.st_size), st.st_dev, st.st_ino});
        }
    }
    return true;
}

std::string FoldCase(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The format's limits for one package, checked before anything is written: names fit their
// field, sizes and counts fit theirs, and names differ (without regard to case, as OS/2 file
// names do: a second file of the same name would overwrite the first when extracted).
bool CheckEntries(const InputPackage &package, Failure *failure) {
    const std::string in = " in package " + std::to_string(package.number);
    if (package.files.size() > MAX_FILES_PER_PACKAGE)
        return Fail(failure, package.files[MAX_FILES_PER_PACKAGE].hostPath,
                    "more than " + std::to_string(MAX_FILES_PER_PACKAGE) + " files" + in);
    std::vector<std::pair<std::string, const InputFile *>> folded;
    uint64_t packageSize = 0;
    for (const InputFile &f : package.files) {
        if (f.name.size() >= sizeof(VXFileHeader::name))
            return Fail(failure, f.hostPath, "entry name longer than " + std::to_string(sizeof(VXFileHeader::name) - 1) + " bytes");
        if (f.size > UINT32_MAX) return Fail(failure, f.hostPath, "larger than 4 GB, which an entry cannot hold");
        packageSize += f.size;
        if (packageSize > UINT32_MAX)
            return Fail(failure, f.hostPath, "brings the files" + in + " over 4 GB, which a package cannot hold");
        folded.push_back({FoldCase(f.name), &f});
    }
    std::stable_sort(folded.begin(), folded.end(),
                     [](const std::pair<std::string, const InputFile *> &a,
                        const std::pair<std::string, const InputFile *> &b) { return a.first < b.first; });
    for (size_t i = 1; i < folded.size(); i++)
        if (folded[i].first == folded[i - 1].first)
            return Fail(failure, folded[i].second->hostPath,
                        "same entry name \"" + folded[i].second->name + "\" as " + folded[i - 1].second->hostPath +
                            in);
    return true;
}

bool CollectPackage(InputPackage &package, Failure *failure) {
    for (const std::string &path : package.paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return Fail(failure, path, strerror(errno));
        if (S_ISDIR(st.st_mode)) {
            char *top = realpath(path.c_str(), nullptr);
            if (!top) return Fail(failure, path, strerror(errno));
            std::vector<InputFile> found;
            bool ok = CollectDirectory(path, "", top, &found, failure);
            free(top);
            if (!ok) return false;
            std::sort(found.begin(), found.end(),
                      [](const InputFile &a, const InputFile &b) { return a.name < b.name; });
            package.files.insert(package.files.end(), found.begin(), found.end());
        } else if (S_ISREG(st.st_mode)) {
            std::string base = path.substr(path.find_last_of('/') + 1);
            if (base.find('\\') != std::string::npos)
                return Fail(failure, path, "a backslash in a file name would read as a directory separator");
            if (Readable(path))
                package.files.push_back({path, base, uint32_t(st.st_mtime), uint64_t(st.st_size), st.st_dev, st.st_ino});
        } else {
            Warn(path, KindOf(st) + ", left out");
        }
    }
    if (package.files.empty())
        return Fail(failure, package.paths.front(), "no files for package " + std::to_string(package.number));
    return CheckEntries(package, failure);
}

// Where stored data would take the archive past the format's 2 GB, the file that does it. With
// compression the sizes are known only once compressed; the writer then stops at that file.
bool CheckArchiveSize(const CreateOptions &o, Failure *failure) {
    if (!o.store) return true;
    uint64_t size = VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE + UINT16_MAX + o.extended.size() +
                    uint64_t(o.packages.size()) * VX_PACK_HEADER_SIZE;
    for (const InputPackage &p : o.packages)
        for (const InputFile &f : p.files) {
            size += VX_FILE_HEADER_SIZE + f.size;
            if (size > MAX_ARCHIVE_SIZE)
                return Fail(failure, f.hostPath, "brings the archive over 2 GB, which the format cannot hold");
        }
    return true;
}

int ParseCreate(const std::vector<std::string> &args, CreateOptions *o) {
    const char *cmd = "create";
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        // Options may stand anywhere; other words behind --package are its paths ("./-x" for a
        // file whose name starts with a dash).
        if (!o->packages.empty() && (a.empty() || a[0] != '-')) {
            o->packages.back().paths.push_back(a);
            continue;
        }
        bool hasValue = i + 1 < args.size();
        auto value = [&]() { return args[++i]; };
        long n = 0;
        if (a == "--package") {
            if (o->archive.empty()) return UsageError(cmd, "--package before ARCHIVE");
            if (!hasValue) return UsageError(cmd, "--package needs NUMBER[=NAME]");
            std::string packageArg = value();
            InputPackage p;
            size_t eq = packageArg.find('=');
            if (!ParseNumber(packageArg.substr(0, eq), 0, 65535, &n))
                return UsageError(cmd, "package number must be 0 to 65535: " + packageArg);
            p.number = uint16_t(n);
            if (eq != std::string::npos) p.name = packageArg.substr(eq + 1);
            if (p.name.size() > 31) return UsageError(cmd, "package name longer than 31 bytes: " + p.name);
            for (const InputPackage &earlier : o->packages)
                if (earlier.number == p.number)
                    return UsageError(cmd, "package " + std::to_string(n) + " given twice (only the first could be read)");
            o->packages.push_back(p);
        } else if (a == "--revision" && hasValue) {
            if (!ParseNumber(value(), 3, 4, &n)) return UsageError(cmd, "--revision must be 3 or 4");
            o->writer.revision = uint16_t(n);
        } else if (a == "--level" && hasValue) {
            if (!ParseNumber(value(), 1, 9, &n)) return UsageError(cmd, "--level must be 1 to 9");
            o->level = int(n);
        } else if (a == "-j" && hasValue) {
            if (!ParseNumber(value(), 1, 1024, &n)) return UsageError(cmd, "-j must be 1 to 1024");
            o->jobs = unsigned(n);
        } else if (a == "--default-path" && hasValue) {
            o->defaultPath = value();
        } else if (a == "--script" && hasValue) {
            o->scriptPath = value();
        } else if (a == "--extended" && hasValue) {
            o->extendedPath = value();
        } else if (a == "--creator" && hasValue) {
            o->creator = value();
        } else if (a == "--vendor" && hasValue) {
            o->vendor = value();
        } else if (a == "--web" && hasValue) {
            o->web = value();
        } else if (a == "--store") {
            o->store = true;
        } else if (a == "-q") {
            o->quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(cmd, "unknown option, or one without its value: " + a);
        } else if (o->archive.empty()) {
            o->archive = a;
        } else {
            return UsageError(cmd, "unexpected argument " + a + " (files follow --package NUMBER)");
        }
    }
    if (o->archive.empty()) return UsageError(cmd, "no ARCHIVE given");
    if (o->packages.empty()) return UsageError(cmd, "no --package given");
    if (o->packages.size() > 32767) return UsageError(cmd, "more than 32767 packages");
    for (const InputPackage &p : o->packages)
        if (p.paths.empty()) return UsageError(cmd, "package " + std::to_string(p.number) + " names no PATH");
    struct Limit {
        const std::string *text;
        size_t size;
        const char *what;
    } limits[] = {{&o->defaultPath, 256, "--default-path"}, {&o->creator, 64, "--creator"},
                  {&o->vendor, 64, "--vendor"}, {&o->web, 128, "--web"}};
    for (const Limit &l : limits)
        if (l.text->size() >= l.size)
            return UsageError(cmd, std::string(l.what) + " longer than " + std::to_string(l.size - 1) + " bytes");
    return EXIT_OK;
}

// Whether a file is streamed into its entry (StreamEntry) rather than read whole by a worker:
// a file of more than two of the codec's pieces, which its threads then share. By size alone,
// so that the archive is the same for every -j.
bool Streamed(const InputFile &file, const CreateOptions &options) {
    return file.size > 2 * uint64_t(vxcodec::Bzip2BlockEncoder::PieceSize(options.level));
}

const size_t STREAM_CHUNK = 1 << 20; // one read of a streamed file

// Reads fd to its end a chunk at a time into feed, which may stop it by returning false.
// False on a read error, with its reason in *error.
bool ReadChunks(int fd, std::vector<unsigned char> &buffer,
                const std::function<bool(const unsigned char *, size_t)> &feed, std::string *error) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = strerror(errno);
            return false;
        }
        if (n == 0 || !feed(buffer.data(), size_t(n))) return true;
    }
}

// A large file streamed into its entry a megabyte at a time, compressed by the block-parallel
// codec on the -j threads, so that memory does not grow with the file. When bzip2 does not
// make the file smaller, its data are read again and stored over the compressed ones. A
// complaint about the file goes to *error; the result is the writer's.
uint32_t StreamEntry(VXArchiveWriter &writer, const InputFile &file, const CreateOptions &o, Progress &progress,
                     std::string *error) {
    if (file.size > 0xFFFFFFFFu) {
        *error = VXWriteResultText(VX_WRITE_TOO_LARGE);
        return VX_WRITE_OK;
    }
    int fd = ::open(file.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return VX_WRITE_OK;
    }
    VXWriterEntry entry;
    entry.name = file.name.c_str();
    entry.time = file.time;
    entry.method = o.store ? 0 : 1;
    uint16_t method = entry.method;
    uint32_t result = writer.beginEntry(entry);
    std::vector<unsigned char> buffer(STREAM_CHUNK);
    uint64_t size = 0;
    uint32_t crc = VX_CHECKSUM_START;
    bool read = true;
    if (!result && method == 1) {
        uint32_t written = VX_WRITE_OK;
        vxcodec::Bzip2BlockEncoder encoder(o.level, JobCount(o.jobs), [&](const unsigned char *bytes, size_t count) {
            written = writer.writeEntryData(bytes, (unsigned long)count);
            return written == VX_WRITE_OK;
        });
        vxcodec::Bzip2Status status = vxcodec::Bzip2Status::Ok;
        read = ReadChunks(fd, buffer, [&](const unsigned char *data, size_t count) {
            crc = VXChecksumUpdate(crc, data, count);
            size += count;
            progress.add(count);
            status = encoder.write(data, count);
            return status == vxcodec::Bzip2Status::Ok;
        }, error);
        if (read && status == vxcodec::Bzip2Status::Ok) status = encoder.finish();
        if (status == vxcodec::Bzip2Status::SinkFailed) result = written;
        else if (status == vxcodec::Bzip2Status::NoMemory) result = VX_WRITE_NO_MEMORY;
        else if (status != vxcodec::Bzip2Status::Ok) result = VX_WRITE_BZIP2;
        if (read && !result && encoder.bytesOut() >= size) {
            method = 0;
            result = writer.restartEntryData();
            if (!result && lseek(fd, 0, SEEK_SET) != 0) {
                *error = strerror(errno);
                read = false;
            }
        }
    }
    if (read && !result && method == 0) {
        bool counted = entry.method == 1; // the progress had the bytes while they were compressed
        size = 0;
        crc = VX_CHECKSUM_START;
        read = ReadChunks(fd, buffer, [&](const unsigned char *data, size_t count) {
            crc = VXChecksumUpdate(crc, data, count);
            size += count;
            if (!counted) progress.add(count);
            result = writer.writeEntryData(data, (unsigned long)count);
            return result == VX_WRITE_OK;
        }, error);
    }
    ::close(fd);
    if (!read) return VX_WRITE_OK;
    if (!result && size > 0xFFFFFFFFu) {
        *error = VXWriteResultText(VX_WRITE_TOO_LARGE);
        return VX_WRITE_OK;
    }
    if (!result) result = writer.endEntry(method, uint32_t(size), crc);
    return result;
}

// One file's entry, made by a worker and written by the main thread in order; a streamed
// file's slot is ready at once and holds nothing.
struct Slot {
    bool streamed = false;
    bool ready = false;
    std::string data;
    char *owned = nullptr;
    VXWriterEntry entry;
    std::string error;
};

// Compresses files on several threads; take(i) hands out slot i once it is done.
class Encoder {
public:
    Encoder(const std::vector<const InputFile *> &files, const CreateOptions &options, Progress &progress)
        : files_(files), options_(options), progress_(progress), slots_(files.size()) {
        unsigned jobs = JobCount(options.jobs);
        extendWindow();
        for (unsigned j = 0; j < jobs && j < files.size(); j++) threads_.emplace_back([this] { work(); });
    }
    ~Encoder() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : threads_) t.join();
        for (Slot &s : slots_) free(s.owned);
    }
    Slot &take(size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slots_[i].ready; });
        return slots_[i];
    }
    void release(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        free(slots_[i].owned);
        slots_[i].owned = nullptr;
        std::string().swap(slots_[i].data);
        written_ = i + 1;
        if (!slots_[i].streamed) windowBytes_ -= files_[i]->size;
        extendWindow();
        changed_.notify_all();
    }

private:
    void work() {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !waiting_.empty() || horizon_ == files_.size(); });
                if (stop_ || waiting_.empty()) return; // every file is handed out
                i = waiting_.top().index;
                waiting_.pop();
            }
            encode(*files_[i], slots_[i]); // slot i is this worker's until it is ready
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[i].ready = true;
            changed_.notify_all();
        }
    }
    // Workers take the largest waiting file of a window that starts at the next file to write
    // and holds at most AHEAD_BYTES of input (always at least that file). Large files start
    // early instead of running alone at the end, no thread waits on one large file, and memory
    // stays bounded. The archive does not depend on the order of compression.
    struct Waiting {
        uint64_t size;
        size_t index;
        bool operator<(const Waiting &other) const {
            return size != other.size ? size < other.size : index > other.index;
        }
    };
    void extendWindow() {
        while (horizon_ < files_.size()) {
            bool streamed = Streamed(*files_[horizon_], options_);
            uint64_t size = streamed ? 0 : files_[horizon_]->size;
            if (horizon_ != written_ && windowBytes_ + size > AHEAD_BYTES) break;
            if (streamed) {
                slots_[horizon_].streamed = slots_[horizon_].ready = true;
            } else {
                windowBytes_ += size;
                waiting_.push({size, horizon_});
            }
            horizon_++;
        }
    }
    void encode(const InputFile &file, Slot &s) {
        if (!ReadWholeFile(file.hostPath, &s.data, &s.error)) return;
        s.entry.name = file.name.c_str();
        s.entry.time = file.time;
        VXProgress progress = progress_.hook();
        uint32_t r = VXPrepareEntry(s.data.data(), s.data.size(), !options_.store, options_.level, &s.entry, &s.owned,
                                    &progress);
        // A file that bzip2 does not make smaller (empty, or compressed already) is stored.
        if (r == 0 && s.entry.method == 1 && s.entry.compSize >= s.entry.size) {
            free(s.owned);
            s.owned = nullptr;
            r = VXPrepareEntry(s.data.data(), s.data.size(), false, options_.level, &s.entry, &s.owned);
        }
        if (r) s.error = VXWriteResultText(r);
        if (s.entry.method == 0) s.entry.data = s.data.data();
    }

    const std::vector<const InputFile *> &files_;
    const CreateOptions &options_;
    Progress &progress_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    static const uint64_t AHEAD_BYTES = 256u << 20;
    std::priority_queue<Waiting> waiting_; // files of the window not yet taken
    size_t horizon_ = 0, written_ = 0;     // the window is [written_, horizon_)
    uint64_t windowBytes_ = 0;             // input bytes of the window
    bool stop_ = false;
};

// The temporary output of the run, removed when a signal ends it: an interrupted create or sfx
// leaves nothing beside its target. One output at a time.
char gPendingOutput[PATH_MAX];

void RemovePendingOutputAndDie(int signal) {
    if (gPendingOutput[0] != '\0') unlink(gPendingOutput);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void WatchPendingOutput(const std::string &path) {
    if (path.size() >= sizeof gPendingOutput) return;
    memcpy(gPendingOutput, path.c_str(), path.size() + 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, RemovePendingOutputAndDie);
}

void ForgetPendingOutput() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    gPendingOutput[0] = '\0';
}

// A temporary file beside target, renamed over it by commit.
class OutputFile {
public:
    explicit OutputFile(const std::string &target) : target_(target), temp_(target + ".XXXXXX") {
        fd_ = mkstemp(&temp_[0]);
        if (fd_ >= 0) WatchPendingOutput(temp_);
    }
    ~OutputFile() {
        if (fd_ >= 0) {
            ::close(fd_);
            unlink(temp_.c_str());
        }
        ForgetPendingOutput();
    }
    int fd() const { return fd_; }
    bool commit(mode_t mode, std::string *error) {
        mode_t mask = umask(0);
        umask(mask);
        bool ok = fchmod(fd_, mode & ~mask) == 0 && fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok && rename(temp_.c_str(), target_.c_str()) == 0) {
            ForgetPendingOutput();
            return true;
        }
        *error = strerror(errno);
        unlink(temp_.c_str());
        return false;
    }

private:
    std::string target_, temp_;
    int fd_;
};

int WriteArchive(CreateOptions &o) {
    std::vector<const InputFile *> files;
    uint64_t total = 0;
    for (const InputPackage &p : o.packages)
        for (const InputFile &f : p.files) {
            files.push_back(&f);
            total += f.size;
        }
    OutputFile out(o.archive);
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
    Progress progress("create", total, o.quiet);
    Encoder encoder(files, o, progress);
    size_t index = 0;
    for (const InputPackage &p : o.packages) {
        result = writer.beginPackage(p.number, p.name.c_str());
        for (size_t k = 0; k < p.files.size() && !result; k++, index++) {
            Slot &slot = encoder.take(index);
            if (slot.streamed) result = StreamEntry(writer, p.files[k], o, progress, &slot.error);
            if (!slot.error.empty()) {
                Complain(p.files[k].hostPath, slot.error);
                return EXIT_FAILED;
            }
            if (!slot.streamed) result = writer.addEntry(slot.entry);
            if (result == VX_WRITE_TOO_LARGE) {
                Complain(p.files[k].hostPath, "brings the archive over 2 GB, which the format cannot hold");
                return EXIT_FAILED;
            }
            encoder.release(index);
        }
        if (result) break;
    }
    if (!result) result = writer.finish();
    // Stored data written over compressed ones may have left bytes behind the end.
    if (!result && ftruncate(out.fd(), off_t(writer.position())) != 0) result = VX_WRITE_IO_ERROR;
    progress.finish();
    if (result) {
        Complain(o.archive, VXWriteResultText(result));
        return EXIT_FAILED;
    }
    Summary summary;
    summary.files = files.size();
    summary.bytesIn = total;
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

} // namespace

int Create(const std::vector<std::string> &args) {
    if (WantsHelp(args)) {
        fputs(CREATE_HELP, stdout);
        return EXIT_OK;
    }
    CreateOptions o;
    int status = ParseCreate(args, &o);
    if (status != EXIT_OK) return status;
    std::string error;
    if (!o.scriptPath.empty()) {
        if (!ReadWholeFile(o.scriptPath, &o.script, &error)) {
            Complain(o.scriptPath, error);
            return EXIT_FAILED;
        }
        if (o.script.size() > 65535) {
            Complain(o.scriptPath, "script larger than 65535 bytes");
            return EXIT_FAILED;
        }
    }
    if (!o.extendedPath.empty() && !ReadWholeFile(o.extendedPath, &o.extended, &error)) {
        Complain(o.extendedPath, error);
        return EXIT_FAILED;
    }
    for (InputPackage &p : o.packages) {
        Failure failure;
        if (!CollectPackage(p, &failure)) {
            Complain(failure.subject, failure.reason);
            return EXIT_FAILED;
        }
    }
    Failure tooLarge;
    if (!CheckArchiveSize(o, &tooLarge)) {
        Complain(tooLarge.subject, tooLarge.reason);
        return EXIT_FAILED;
    }
    bool hasInstaller = false;
    for (const InputPackage &p : o.packages) hasInstaller = hasInstaller || p.number == INSTALLER_PACKAGE;
    if (!hasInstaller)
        Warn(o.archive, "no package 30000 (the installer): the self-installing file will need an installed Vornix");
    // An archive written over one of its own inputs would replace that file: refuse.
    struct stat target;
    if (stat(o.archive.c_str(), &target) == 0)
        for (const InputPackage &p : o.packages)
            for (const InputFile &f : p.files)
                if (f.device == target.st_dev && f.inode == target.st_ino)
                    return UsageError("create", "ARCHIVE " + o.archive + " is also the input " + f.hostPath);
    o.writer.defaultPath = o.defaultPath.c_str();
    o.writer.creator = o.creator.c_str();
    o.writer.vendor = o.vendor.c_str();
    o.writer.web = o.web.c_str();
    o.writer.script = o.script.data();
    o.writer.scriptSize = uint32_t(o.script.size());
    o.writer.extendedData = o.extended.data();
    o.writer.extendedSize = uint32_t(o.extended.size());
    return WriteArchive(o);
}

namespace {

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
    archive.close();
    return holdsArchive ? "already holds an archive" : "";
}

} // namespace

int Sfx(const std::vector<std::string> &args) {
    if (WantsHelp(args)) {
        fputs(SFX_HELP, stdout);
        return EXIT_OK;
    }
    std::vector<std::string> files;
    bool force = false;
    for (const std::string &arg : args) {
        if (arg == "--force") {
            force = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("sfx", "unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 3) return UsageError("sfx", "needs STUB ARCHIVE OUT");
    int inputs[2];
    struct stat inputStat[2];
    for (int i = 0; i < 2; i++) {
        inputs[i] = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (inputs[i] < 0 || fstat(inputs[i], &inputStat[i]) != 0) {
            Complain(files[i], strerror(errno));
            if (inputs[i] >= 0) ::close(inputs[i]);
            if (i) ::close(inputs[0]);
            return EXIT_FAILED;
        }
    }
    auto closeInputs = [&inputs] {
        ::close(inputs[0]);
        ::close(inputs[1]);
    };
    struct stat target;
    if (stat(files[2].c_str(), &target) == 0 && (SameFile(target, inputStat[0]) || SameFile(target, inputStat[1]))) {
        closeInputs();
        return UsageError("sfx", "OUT " + files[2] + " is also an input");
    }
    std::string problem = force ? "" : StubProblem(files[0], inputs[0]);
    if (!problem.empty()) {
        closeInputs();
        Complain(files[0], problem + "; nothing written (--force takes it all the same)");
        return EXIT_FAILED;
    }
    OutputFile out(files[2]);
    uint32_t result = out.fd() < 0 ? uint32_t(VX_WRITE_IO_ERROR) : VXWriteSelfInstalling(inputs[0], inputs[1], out.fd());
    closeInputs();
    std::string error;
    if (result) {
        Complain(result == VX_WRITE_NOT_ARCHIVE ? files[1] : files[2], VXWriteResultText(result));
        return EXIT_FAILED;
    }
    if (!out.commit(0777, &error)) {
        Complain(files[2], error);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace vxa
