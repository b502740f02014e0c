// Shared pieces of the vxa tool: exit codes, error reporting, option values, host paths,
// and the progress line.
#pragma once

#include "archive/entry_copy.h"
#include "archive/progress.h"
#include "archive/records.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <thread>
#include <vector>

class VXArchive;
struct VXEntryReport;

namespace vxa {

enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

// A name or text from an archive or the file system, fit for a terminal: valid UTF-8 passes
// through, except control characters. A byte below 0x20 other than those below, and 0x7F,
// become "\ooo" (three octal digits: ESC is \033); LF, CR and TAB become \n, \r and \t;
// each byte of a C1 control character (U+0080 to U+009F) and each byte that is not part of
// valid UTF-8 becomes "\xNN" (two lower-case hex digits). A backslash stays as it is (the
// archive's directory separator) unless the next character shown is a backslash, n, r, t, x
// or an octal digit: then it is doubled. So every shown form stands for exactly one name.
std::string Printable(const std::string &text);

// Length of the valid UTF-8 sequence that starts at text[i] (shortest form, no surrogates, at
// most U+10FFFF), or 0 when none starts there.
size_t Utf8SequenceLength(const std::string &text, size_t i);

// Messages of one entry held back while several entries are worked on at once, to be shown
// in entry order.
struct HeldMessages {
    std::vector<std::pair<FILE *, std::string>> lines;
};
// While held is set, Complain, Warn and Say on this thread add to it instead of writing.
void HoldMessages(HeldMessages *held);
// Writes what was held, in the order it came, and empties it.
void ShowHeld(HeldMessages &held);

// "vxa: SUBJECT: reason" on standard error, both Printable.
void Complain(const std::string &subject, const std::string &reason);
// "vxa: warning: SUBJECT: reason" on standard error: something left out or worth knowing.
void Warn(const std::string &subject, const std::string &reason);
// text, Printable, as a line on standard output (-v), clearing the progress line first.
void Say(const std::string &text);
// A usage error of command: the complaint, a hint at --help, and EXIT_USAGE.
int UsageError(const std::string &command, const std::string &reason);

// Words for the reader's result codes.
std::string ReasonOf(uint32_t code);

// Parses a decimal number within [low, high].
bool ParseNumber(const std::string &text, long low, long high, long *value);

// The path to hand to the archive library: the host path made absolute (the library roots an
// absolute path at drive C, which vxa maps to /).
bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error);

// Whole-file read of a host path.
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error);

// The entry headers of one package, walked as the reader does after a successful open.
std::vector<VXFileHeader> ReadEntryHeaders(VXArchive &archive, const VXPackHeader &package);

// One entry of a package as the reader's walk meets it.
struct PackageEntry {
    VXFileHeader header;
    long offset; // where its data start in the archive, -1 when that is not known
};
// The entries of package in order, up to where the walk stops, and the walk's result.
uint32_t CollectEntries(VXArchive &archive, const VXPackHeader *package, std::vector<PackageEntry> *entries);

// Text of a fixed-size field up to its NUL.
std::string FieldText(const char *field, size_t size);

// Opens FILE with the library's reader; complains when that fails.
bool OpenArchive(const std::string &file, VXArchive &archive);
// OpenArchive, and *fd the same file opened on the host for pread by the parallel decoding;
// complains, and leaves the archive closed, when either fails.
bool OpenArchiveAndFile(const std::string &file, VXArchive &archive, int *fd);
// The package headers in archive order.
std::vector<const VXPackHeader *> Packages(VXArchive &archive);
// An entry's name up to its NUL.
std::string EntryName(const VXFileHeader &header);
// What is wrong with one entry by its report, or "" when nothing is: its name refused, no
// output file, an unknown method, a copy that failed (for a size the data do not keep to, by
// how much), or data whose checksum is not the stored one.
std::string EntryProblem(const VXEntryReport &report);

// jobs, or the machine's cores when 0 (the default of -j).
unsigned JobCount(unsigned jobs);

// Whether an entry is large enough to be decoded on all the threads, with no other entry
// beside it; smaller ones are decoded several at a time on one thread each.
bool DecodesAlone(const VXFileHeader &header);

// One bzip2 entry whose data start at offset in the host file fd, decoded on jobs threads into
// sink and held to the declared size. Damaged data are decoded again from the library handle
// by VXCopyBzip2Data, once restart has put the sink back to its start (false: it cannot), so
// that result and output are those of that copy alone; it holds LibraryHandleLock meanwhile.
uint32_t DecodeBzip2Entry(int fd, int handle, uint64_t offset, const VXFileHeader &header, unsigned jobs, VXSink sink,
                          const std::function<bool()> &restart);

// The archive library's handle has one file position: whoever reads through it while entries
// are worked on at once holds this.
std::mutex &LibraryHandleLock();

// Tasks worked on several at a time (see RunInOrder).
struct OrderedWork {
    std::function<bool(size_t)> prepare; // on the caller's thread, in order; false: nothing to run
    std::function<bool(size_t)> alone;   // whether the task runs with no other in flight
    std::function<void(size_t)> run;     // on any thread
    std::function<void(size_t)> finish;  // on the caller's thread, in order
};
// Runs count tasks on workers threads, at most workers of them in flight; a task that runs
// alone runs on the caller's thread once those before it are finished. With one worker every
// task runs on the caller's thread.
void RunInOrder(size_t count, unsigned workers, const OrderedWork &work);

// A stored entry whose data start at offset in the host file from, into the output file to at
// its position, held to the declared size: copied by the kernel and read back into measure
// (which counts and checksums), or where the kernel refuses read and given to write (which
// writes, counts and checksums). The VX_COPY_ result VXCopyStoredData would give.
uint32_t CopyStoredEntry(int from, uint64_t offset, const VXFileHeader &header, int to, VXSink write, VXSink measure);

// What a command got through, for its summary line.
struct Summary {
    uint64_t files = 0;
    uint64_t failed = 0; // named in the line when not 0
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
};

// Progress by bytes while long work runs, and the command's summary line, on standard error.
// The line (percent, MB/s, time left) is drawn only when standard error is a terminal, every
// 250 ms from a counter that any thread may advance, and cleared by every message and at the
// end. quiet (-q) shows neither the line nor the summary; warnings and errors still show.
class Progress {
public:
    Progress(const std::string &label, uint64_t total, bool quiet = false);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void add(uint64_t amount) { done_ += amount; }
    // A hook for the archive library that adds to this progress.
    VXProgress hook();
    // Ends the line.
    void finish();
    // Ends the line and writes "vxa: LABEL: N files[, N failed], X MB in, Y MB out, T s".
    void finish(const Summary &summary);

private:
    void redraw();
    std::string label_;
    uint64_t total_;
    bool quiet_;
    std::atomic<uint64_t> done_{0};
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};

// What an entry's data decode to, counted and checksummed as they come; a copy that starts
// again counts on the progress only what goes beyond the first.
struct Measure {
    uint64_t size;
    uint32_t crc;
    Progress *progress;
    uint64_t counted;
};
// A VXSink write function over a Measure: takes all size bytes.
long MeasureWrite(void *context, const void *data, unsigned long size);

// The commands; args are those behind the command's name.
int Create(const std::vector<std::string> &args);
int Sfx(const std::vector<std::string> &args);
int List(const std::vector<std::string> &args);
int Test(const std::vector<std::string> &args);
int Extract(const std::vector<std::string> &args);
int Script(const std::vector<std::string> &args);

// Help texts, printed by --help.
extern const char *const CREATE_HELP;
extern const char *const SFX_HELP;
extern const char *const LIST_HELP;
extern const char *const TEST_HELP;
extern const char *const EXTRACT_HELP;
extern const char *const SCRIPT_HELP;

bool WantsHelp(const std::vector<std::string> &args);

} // namespace vxa
