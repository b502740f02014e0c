// vxa test: every entry decoded as the library's verification does, several at a time and a
// large bzip2 entry on all threads, each checked for its size and checksum.
#include "vxa.h"

#include "archive/checksum.h"
#include "archive/entry_copy.h"
#include "archive/file_read.h"
#include "archive/methods.h"
#include "archive/vxarchive.h"
#include "decoding.h"
#include "entries.h"
#include "messages.h"
#include "options.h"
#include "ordered_work.h"
#include "progress_line.h"
#include "selection.h"

#include <algorithm>
#include <mutex>
#include <stdio.h>
#include <unistd.h>

namespace vxa {

const char *const TEST_HELP =
    "usage: vxa test [-q] [-j N] [-p NUMBER]... [-T LIST] FILE [PATTERN]...\n"
    "\n"
    "Decodes every entry, no further than its declared size, and checks that it yields exactly\n"
    "that size (else \"longer than declared\" or \"shorter than declared\") with its stored\n"
    "checksum; the script must decode to the size the header states. Names each bad entry\n"
    "and why; exit status 1 if there is any, or if the archive is cut short (also where only\n"
    "its headers remain). Ends with a summary line on standard error (files, bytes read and\n"
    "decoded, time), and shows progress there when it is a terminal.\n"
    "PATTERNs, -T and -p pick the entries to test as in vxa extract; a package or pattern that\n"
    "picks nothing is named (exit status 1).\n"
    "  -q, --quiet      neither progress nor summary, nor the OK line\n"
    "  -j N, --jobs=N   decode on N threads: several entries at a time, a large bzip2 entry\n"
    "                   on all N (default: the CPUs vxa may run on)\n"
    "  -p NUMBER        only package NUMBER; may be given more than once\n"
    "  -T LIST, --files-from=LIST\n"
    "                   only the entries named in LIST, one a line (- for standard input),\n"
    "                   each taken as it is, not as a pattern\n"
    "  --null           the names of -T LIST end in NUL\n";

namespace {

const Syntax TEST_SYNTAX = {"test", IN_TEST, TEST_HELP, false, "unknown option ", FileThenPatterns};

// What the picked entries decode to, for the progress.
uint64_t TotalSize(VXArchive &archive, const std::vector<const VXPackHeader *> &packages, const Selection &selection) {
    uint64_t total = 0;
    for (const VXPackHeader *p : packages) {
        if (selection.everything()) total += p->size;
        else
            for (const VXFileHeader &h : ReadEntryHeaders(archive, *p))
                if (selection.picked(EntryName(h))) total += h.size;
    }
    return total;
}

// Per-entry reports of test.
struct Walk {
    std::string file;
    Progress *progress;
    VXArchive *archive;
    Selection *selection;
    int fd;        // the archive's host file, read with pread by the parallel decoding
    vxcodec::WorkerPool *pool;
    // The counters from here on need no lock: only TestReport changes them, and RunInOrder calls
    // it through finish on the caller's thread.
    int bad = 0;
    int good = 0;
    uint64_t bytesIn = 0, bytesOut = 0;
};

void TestReport(Walk *walk, const VXEntryReport *r) {
    std::string reason = EntryProblem(*r);
    if (reason.empty()) {
        walk->good++;
    } else {
        walk->bad++;
        Complain(walk->file + ": " + EntryName(*r->header), reason);
    }
    walk->bytesIn += r->header->compSize;
    walk->bytesOut += r->producedSize; // the progress has counted them as they were decoded
}

// Decodes one entry as the library's verification does, by its method's traits: stored data
// and bzip2 blocks on the pool's workers or on this thread alone, any other method by its own
// decoder.
VXEntryReport TestEntry(const Walk &walk, const PackageEntry &e, bool alone) {
    const VXFileHeader *header = &e.header;
    Measure measure = {0, VX_CHECKSUM_START, walk.progress, 0};
    VXSink sink = {MeasureWrite, &measure};
    VXEntryReport entry = {header, nullptr, VX_ENTRY_WRITTEN, VX_COPY_OK, 0, 0};
    if (!VXMethodIsKnown(header->method)) {
        entry.outcome = VX_ENTRY_BAD_METHOD;
    } else if (HasTrait(*header, VX_METHOD_AS_IS)) {
        entry.copyResult = e.offset < 0 ? VX_COPY_READ_ERROR
                                        : CheckStoredEntry(walk.fd, uint64_t(e.offset), *header, &measure,
                                                           alone ? nullptr : walk.pool);
    } else if (HasTrait(*header, VX_METHOD_BZIP2_BLOCKS)) {
        auto restart = [&measure] {
            RestartMeasure(&measure);
            return true;
        };
        entry.copyResult = e.offset < 0 ? VX_COPY_READ_ERROR
                                        : DecodeBzip2Entry(walk.fd, *walk.archive, uint64_t(e.offset), *header,
                                                           *walk.pool, alone, sink, restart);
    } else {
        entry.copyResult = e.offset < 0 ? VX_COPY_READ_ERROR : DecodeWholeEntry(*walk.archive, e.offset, *header, sink);
    }
    if (entry.copyResult != VX_COPY_OK) entry.outcome = VX_ENTRY_COPY_FAILED;
    entry.producedSize = measure.size;
    entry.producedCrc = measure.crc;
    return entry;
}

// The picked entries of one package, several decoded at a time while the walk of their headers
// goes on, reported in order; the walk's result (CollectEntries).
uint32_t TestEntries(Walk *walk, const VXPackHeader *package) {
    // Room for every entry from the start: the workers read theirs while more are added.
    size_t most = size_t(std::max<int>(package->fileCount, 0));
    std::vector<PackageEntry> entries;
    entries.reserve(most);
    std::vector<VXEntryReport> reports(most);
    VXEntryIterator it = walk->archive->entries(package);
    OrderedWork work;
    work.more = [&](size_t) {
        // The library's handle: an entry decoded again after damage reads through it too.
        std::lock_guard<std::mutex> lock(LibraryHandleLock());
        while (it.next())
            if (walk->selection->picks(EntryName(it.header()))) {
                entries.push_back({it.header(), it.dataOffset()});
                return true;
            }
        return false;
    };
    work.prepare = [](size_t) { return true; };
    work.drives = [&](size_t i) { return UsesThePool(entries[i].header); };
    work.cost = [&](size_t i) { return DecodeEntryCost(entries[i].header); };
    work.weight = [&](size_t i) { return EntryWeight(entries[i].header); };
    work.run = [&](size_t i) {
        reports[i] = TestEntry(*walk, entries[i], !UsesThePool(entries[i].header));
    };
    work.finish = [&](size_t i) { TestReport(walk, &reports[i]); };
    RunInOrder(most, *walk->pool, InFlightFor(*walk->pool), work);
    std::lock_guard<std::mutex> lock(LibraryHandleLock());
    while (it.next()) {
        // Its last step, past the last entry's data, where every entry was picked: none is left.
    }
    return it.result();
}

// Every package's entries tested in order; false when the walk of one stopped early.
bool TestPackages(Walk *walk, const std::vector<const VXPackHeader *> &packages) {
    bool whole = true;
    for (const VXPackHeader *p : packages) {
        uint32_t result = TestEntries(walk, p);
        if (result) {
            Complain(walk->file + ": package " + std::to_string(p->number), ReasonOf(result));
            whole = false;
        }
    }
    return whole;
}

Summary SummaryOf(const Walk &walk) {
    Summary summary;
    summary.files = uint64_t(walk.good) + uint64_t(walk.bad);
    summary.failed = uint64_t(walk.bad);
    summary.bytesIn = walk.bytesIn;
    summary.bytesOut = walk.bytesOut;
    return summary;
}

Exit TestArchive(const Settings &settings) {
    if (settings.file.empty()) return UsageError("test", "no FILE given");
    if (settings.nullEnds && settings.nameLists.empty()) return UsageError("test", "--null goes with -T");
    const std::string &file = settings.file;
    Selection selection;
    if (!selection.load(settings)) return EXIT_FAILED;
    VXArchive archive;
    int fd = -1;
    if (!OpenArchiveAndFile(file, archive, &fd)) return EXIT_FAILED;
    int missing = 0;
    std::vector<const VXPackHeader *> packages = selection.packages(archive, &missing);
    Progress progress("test", TotalSize(archive, packages, selection), settings.quiet);
    vxcodec::WorkerPool pool(PoolThreads(JobCount(unsigned(settings.jobs))), RUNNING_BYTES);
    Walk walk{file, &progress, &archive, &selection, fd, &pool};
    bool scriptWhole = ScriptKeepsItsSize(file, archive);
    bool packagesWhole = TestPackages(&walk, packages);
    close(fd);
    archive.close();
    missing += selection.reportUnused();
    progress.finish(SummaryOf(walk));
    if (walk.bad || !scriptWhole || !packagesWhole || missing) return EXIT_FAILED;
    if (!settings.quiet)
        printf("%s: %d %s OK\n", Printable(file).c_str(), walk.good, walk.good == 1 ? "entry" : "entries");
    return EXIT_OK;
}

} // namespace

Exit Test(const std::vector<std::string> &args) { return RunCommand(TEST_SYNTAX, args, TestArchive); }

} // namespace vxa
