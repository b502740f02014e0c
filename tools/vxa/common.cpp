// vxa's shared helpers: complaints, reasons, numbers, paths, whole-file reads, entry walks.
#include "vxa.h"

#include "archive/file_read.h"
#include "archive/vxarchive.h"
#include "support/errors.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxa {

// Prints complaints on standard error and turns numbers, paths, files and header fields into forms
// the commands can use. The path and file helpers print nothing themselves: they return false with
// the reason in *error, and the caller passes that to Complain with its own subject. The helpers
// keep no state between calls except Progress, which counts bytes through add, redraws one
// terminal line, and erases it in finish or on destruction.
void Complain(const std::string &subject, const std::string &reason) {
    fprintf(stderr, "vxa: %s: %s\n", subject.c_str(), reason.c_str());
}

void Warn(const std::string &subject, const std::string &reason) {
    fprintf(stderr, "vxa: warning: %s: %s\n", subject.c_str(), reason.c_str());
}

// Returns the exit code as well as printing, so a command can end with "return UsageError(...)".
int UsageError(const std::string &command, const std::string &reason) {
    Complain(command, reason + " (try vxa " + command + " --help)");
    return EXIT_USAGE;
}

bool WantsHelp(const std::vector<std::string> &args) {
    for (const std::string &a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

// Codes without a case of their own leave the switch and are shown by number.
std::string ReasonOf(uint32_t code) {
    switch (code) {
    case SFXERR_HEADER_READ: return "a package or file header cannot be read (archive truncated?)";
    case SFXERR_SEEK: return "a position named in the archive cannot be reached";
    case SFXERR_BAD_HEADER: return "corrupt header data";
    case SFXERR_ARCHIVE_TOO_OLD: return "archive revision too old (0 to 2)";
    case SFXERR_NO_ARCHIVE: return "no archive found (or its script or extended data cannot be read)";
    case SFXERR_SCRIPT: return "the script cannot be decompressed";
    case SFXERR_OPEN_ARCHIVE: return "cannot open the file";
    case SFXERR_ARCHIVE_TOO_NEW: return "archive revision too new (5 or above)";
    case SFXERR_METHOD: return "an entry has an unknown compression method";
    case SFXERR_NO_PACKAGE: return "no such package";
    case SFXERR_NO_MEMORY: return "out of memory";
    }
    return "error " + std::to_string(code);
}

// Takes plain decimal digits only, so the sign and leading spaces that strtol would accept are
// refused; "007" gives 7. *value is written only on success.
bool ParseNumber(const std::string &text, long low, long high, long *value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error) {
    if (hostPath.find('\\') != std::string::npos) {
        *error = "backslashes in file names are not supported";
        return false;
    }
    if (!hostPath.empty() && hostPath[0] == '/') {
        *libraryPath = hostPath;
    } else {
        char cwd[4096];
        // The buffer bounds the directory name; a longer one makes getcwd fail and is reported
        // through errno.
        if (!getcwd(cwd, sizeof cwd)) {
            *error = std::string("cannot find the current directory: ") + strerror(errno);
            return false;
        }
        *libraryPath = std::string(cwd) + (strcmp(cwd, "/") ? "/" : "") + hostPath;
    }
    // The reader takes OS/2 paths: "C:" and at most 259 bytes in all.
    if (libraryPath->size() + 2 > 259) {
        *error = "path longer than the 257 bytes the archive reader can open";
        return false;
    }
    return true;
}

// Reads until end of file rather than trusting a size asked for beforehand. A failed open leaves
// *data as it was, but a failed read leaves the part read so far in it, so use *data only after
// true.
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

// Steps from header to header by adding the header size and the entry's packed size, without
// reading the data between. The first failed seek or read ends the walk quietly, so the result may
// hold fewer than fileCount headers.
std::vector<VXFileHeader> ReadEntryHeaders(VXArchive &archive, const VXPackHeader &package) {
    std::vector<VXFileHeader> headers;
    long long pos = package.offset;
    for (int i = 0; i < package.fileCount; i++) {
        VXFileHeader header;
        memset(&header, 0, sizeof header);
        if (!VXSeekTo(archive.archiveHandle, pos) ||
            VXReadFull(archive.archiveHandle, &header, sizeof header) <= 0)
            break;
        headers.push_back(header);
        pos += VX_FILE_HEADER_SIZE + (long long)header.compSize;
    }
    return headers;
}

// A field filled to its last byte has no terminating zero, so the search is bounded by size: in 8
// bytes, "ab" and a zero give 2 characters, 8 nonzero bytes give all 8.
std::string FieldText(const char *field, size_t size) {
    const void *nul = memchr(field, 0, size);
    return std::string(field, nul ? size_t(static_cast<const char *>(nul) - field) : size);
}

Progress::Progress(const std::string &label, uint64_t total)
    : label_(label), total_(total), active_(isatty(STDERR_FILENO) && total > 4 * 1024 * 1024) {}

Progress::~Progress() { finish(); }

void Progress::add(uint64_t amount) {
    done_ += amount;
    if (active_) draw();
}

void Progress::draw() {
    // With 5000000 of 20000000 bytes done this is 25, shown as "5.0 of 20.0 MB". A total of 0
    // counts as complete, which avoids dividing by zero.
    int percent = total_ ? int(done_ * 100 / total_) : 100;
    if (percent > 100) percent = 100;
    // Redraws only when the whole percentage changes, so many small add calls do not flood the
    // terminal.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    fprintf(stderr, "\rvxa: %s: %3d%% (%.1f of %.1f MB)", label_.c_str(), percent, done_ / 1e6, total_ / 1e6);
    fflush(stderr);
}

void Progress::finish() {
    // Clearing active_ makes a second call harmless, which the destructor relies on after an
    // explicit finish.
    if (!active_) return;
    active_ = false;
    fputs("\r\033[K", stderr);
    fflush(stderr);
}

} // namespace vxa
