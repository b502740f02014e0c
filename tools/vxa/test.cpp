// vxa list, test and script: all read through the archive library's reader, so they see an
// archive as the stub does.
#include "vxa.h"

#include "archive/header_search.h"
#include "archive/vxarchive.h"

#include "archive/checksum.h"
#include "archive/file_read.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace vxa {

const char *const LIST_HELP =
    "usage: vxa list [--json] FILE\n"
    "\n"
    "Shows the archive header, the packages and their files (number, name, method, size,\n"
    "compressed size, checksum) of a plain archive or a self-installing file.\n"
    "  --json   one JSON object instead of text. Texts that are valid UTF-8 are JSON strings\n"
    "           of their characters. A text that is not gets U+FFFD for each byte that is\n"
    "           not part of valid UTF-8, and beside it the same key with \"Bytes\" appended\n"
    "           (\"nameBytes\", \"creatorBytes\", ...): its exact bytes in lower-case hex.\n"
    "           \"methodName\" gives the method as a word: stored, bzip2 or unknown.\n";

const char *const TEST_HELP =
    "usage: vxa test [-q] [-j N] FILE\n"
    "\n"
    "Decodes every entry, no further than its declared size, and checks that it yields exactly\n"
    "that size (else \"longer than declared\" or \"shorter than declared\") with its stored\n"
    "checksum; the script must decode to the size the header states. Names each bad entry\n"
    "and why; exit status 1 if there is any. Ends with a summary line on standard error\n"
    "(files, bytes read and decoded, time), and shows progress there when it is a terminal.\n"
    "  -q     neither progress nor summary, nor the OK line\n"
    "  -j N   decode on N threads: several entries at a time, a large bzip2 entry on all N\n"
    "         (default: the machine's cores)\n";

const char *const SCRIPT_HELP =
    "usage: vxa script FILE\n"
    "\n"
    "Prints the installation script of the archive: the bytes its data decode to, at most\n"
    "the size the header states. A script shorter than stated is named on standard error\n"
    "and makes the exit status 1.\n";

namespace {

// Where the reader found the header (the probe or the scan), on a handle of its own.
uint32_t HeaderOffset(const std::string &file) {
    std::string path, error;
    uint32_t offset = 0;
    if (!LibraryPath(file, &path, &error)) return 0;
    int handle = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    if (handle == -1) return 0;
    VXArchiveHeader header;
    VXFindArchiveHeader(handle, &header, &offset);
    _close(handle);
    return offset;
}

// A JSON string of text: valid UTF-8 as its characters, control characters escaped, each
// byte that is not part of valid UTF-8 as U+FFFD.
std::string Json(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = Utf8SequenceLength(text, i);
        char buffer[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(text[i + 1])); // C1 control
            out += buffer;
        } else if (length == 0) {
            out += "\xEF\xBF\xBD";
            length = 1;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

bool IsUtf8(const std::string &text) {
    for (size_t i = 0, length = 0; i < text.size(); i += length)
        if ((length = Utf8SequenceLength(text, i)) == 0) return false;
    return true;
}

// "key":"text", and for a text that is not valid UTF-8 also "keyBytes" with its bytes in hex,
// from which it is restored exactly.
std::string JsonText(const std::string &key, const std::string &text) {
    std::string out = "\"" + key + "\":" + Json(text);
    if (IsUtf8(text)) return out;
    out += ",\"" + key + "Bytes\":\"";
    for (unsigned char c : text) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out + "\"";
}

const char *MethodName(uint16_t method) { return method == 0 ? "stored" : method == 1 ? "bzip2" : "unknown"; }

void ListJson(const std::string &file, VXArchive &a) {
    const VXArchiveHeader &h = a.archiveHeader;
    printf("{\"revision\":%u,\"headerOffset\":%u,%s,%s,%s,%s,"
           "\"scriptSize\":%u,\"scriptCompSize\":%u,\"extendedSize\":%d,\"packages\":[",
           h.revision, HeaderOffset(file), JsonText("defaultPath", FieldText(h.defaultPath, sizeof h.defaultPath)).c_str(),
           JsonText("creator", FieldText(h.creatorName, sizeof h.creatorName)).c_str(),
           JsonText("vendor", FieldText(h.vendorName, sizeof h.vendorName)).c_str(),
           JsonText("web", FieldText(h.webAddress, sizeof h.webAddress)).c_str(), h.scriptSize, h.scriptCompSize,
           h.extendedSize > 0 ? h.extendedSize : 0);
    const char *packageComma = "";
    for (const VXPackHeader *p : Packages(a)) {
        printf("%s{\"number\":%u,%s,\"fileCount\":%d,\"offset\":%d,\"size\":%u,\"compSize\":%u,\"files\":[",
               packageComma, p->number, JsonText("name", FieldText(p->name, sizeof p->name)).c_str(), p->fileCount,
               p->offset, p->size, p->compSize);
        const char *fileComma = "";
        for (const VXFileHeader &f : ReadEntryHeaders(a, *p)) {
            printf("%s{%s,\"method\":%u,\"methodName\":\"%s\",\"package\":%u,\"size\":%u,\"compSize\":%u,"
                   "\"crc\":%u,\"time\":%u}",
                   fileComma, JsonText("name", EntryName(f)).c_str(), f.method, MethodName(f.method), f.package, f.size,
                   f.compSize, f.crc, f.time1);
            fileComma = ",";
        }
        printf("]}");
        packageComma = ",";
    }
    printf("]}\n");
}

void ListText(const std::string &file, VXArchive &a) {
    const VXArchiveHeader &h = a.archiveHeader;
    uint32_t offset = HeaderOffset(file);
    printf("%s: revision %u, header at offset %u\n", Printable(file).c_str(), h.revision, offset);
    if (h.revision == 4 && a.headerExt.archiveOffset != offset)
        printf("header copy: the archive it names is at offset %u\n", a.headerExt.archiveOffset);
    printf("default path: \"%s\"\n", Printable(FieldText(h.defaultPath, sizeof h.defaultPath)).c_str());
    printf("creator: %s\n", Printable(FieldText(h.creatorName, sizeof h.creatorName)).c_str());
    printf("vendor: %s\n", Printable(FieldText(h.vendorName, sizeof h.vendorName)).c_str());
    printf("web: %s\n", Printable(FieldText(h.webAddress, sizeof h.webAddress)).c_str());
    printf("script: %u bytes, %u compressed\n", h.scriptSize, h.scriptCompSize);
    printf("extended data: %d bytes\n", h.extendedSize > 0 ? h.extendedSize : 0);
    for (const VXPackHeader *p : Packages(a)) {
        printf("\npackage %u \"%s\": %d files, %u bytes, %u compressed, at offset %d\n", p->number,
               Printable(FieldText(p->name, sizeof p->name)).c_str(), p->fileCount, p->size, p->compSize, p->offset);
        printf("  %-7s %10s %10s %-8s  %s\n", "method", "size", "compressed", "checksum", "name");
        for (const VXFileHeader &f : ReadEntryHeaders(a, *p))
            printf("  %-7s %10u %10u %08x  %s\n", MethodName(f.method), f.size, f.compSize, f.crc,
                   Printable(EntryName(f)).c_str());
    }
}

uint64_t TotalSize(VXArchive &archive) {
    uint64_t total = 0;
    for (const VXPackHeader *p : Packages(archive)) total += p->size;
    return total;
}

// Per-entry reports of test.
struct Walk {
    std::string file;
    Progress *progress;
    VXArchive *archive;
    int fd;        // the archive's host file, read with pread by the parallel decoding
    unsigned jobs;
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

// Decodes one entry as the library's verification does, bzip2 data on jobs threads.
VXEntryReport TestEntry(const Walk &walk, const PackageEntry &e, unsigned jobs) {
    const VXFileHeader *header = &e.header;
    Measure measure = {0, VX_CHECKSUM_START, walk.progress, 0};
    VXSink sink = {MeasureWrite, &measure};
    VXEntryReport entry = {header, nullptr, VX_ENTRY_WRITTEN, 0, 0, 0};
    int handle = walk.archive->archiveHandle;
    if (header->method == 0) {
        std::lock_guard<std::mutex> lock(LibraryHandleLock());
        entry.copyResult = e.offset < 0 || !VXSeekTo(handle, e.offset)
                               ? VX_COPY_READ_ERROR
                               : VXCopyStoredData(handle, header->compSize, header->size, sink);
    } else if (header->method == 1) {
        auto restart = [&measure] {
            measure.size = 0;
            measure.crc = VX_CHECKSUM_START;
            return true;
        };
        entry.copyResult = e.offset < 0 ? VX_COPY_READ_ERROR
                                        : DecodeBzip2Entry(walk.fd, handle, uint64_t(e.offset), *header, jobs, sink,
                                                           restart);
    } else {
        entry.outcome = VX_ENTRY_BAD_METHOD;
    }
    if (entry.copyResult != VX_COPY_OK) entry.outcome = VX_ENTRY_COPY_FAILED;
    entry.producedSize = measure.size;
    entry.producedCrc = measure.crc;
    return entry;
}

// The entries of one package, several decoded at a time, reported in order.
void TestEntries(Walk *walk, const std::vector<PackageEntry> &entries) {
    std::vector<VXEntryReport> reports(entries.size());
    OrderedWork work;
    work.prepare = [](size_t) { return true; };
    work.alone = [&](size_t i) { return DecodesAlone(entries[i].header); };
    work.run = [&](size_t i) {
        reports[i] = TestEntry(*walk, entries[i], DecodesAlone(entries[i].header) ? walk->jobs : 1);
    };
    work.finish = [&](size_t i) { TestReport(walk, &reports[i]); };
    RunInOrder(entries.size(), walk->jobs, work);
}

// The one FILE argument of a command whose options are already taken out.
bool SingleFile(const char *command, const std::vector<std::string> &args, std::string *file, int *status) {
    for (const std::string &a : args)
        if (a.size() > 1 && a[0] == '-') {
            *status = UsageError(command, "unknown option " + a);
            return false;
        }
    if (args.size() != 1) {
        *status = UsageError(command, args.empty() ? "no FILE given" : "needs exactly one FILE");
        return false;
    }
    *file = args[0];
    return true;
}

} // namespace

int List(const std::vector<std::string> &args) {
    if (WantsHelp(args)) {
        fputs(LIST_HELP, stdout);
        return EXIT_OK;
    }
    std::vector<std::string> rest;
    bool json = false;
    for (const std::string &a : args) {
        if (a == "--json") json = true;
        else rest.push_back(a);
    }
    std::string file;
    int status = EXIT_USAGE;
    if (!SingleFile("list", rest, &file, &status)) return status;
    VXArchive archive;
    if (!OpenArchive(file, archive)) return EXIT_FAILED;
    if (json) ListJson(file, archive);
    else ListText(file, archive);
    archive.close();
    return EXIT_OK;
}

// Whether the script's data hold the size its header states; complains when not.
bool ScriptKeepsItsSize(const std::string &file, const VXArchive &archive) {
    unsigned long stated = archive.archiveHeader.scriptSize;
    if (archive.archiveHeader.scriptCompSize == 0 || archive.scriptLength == stated) return true;
    if (archive.scriptLength > stated)
        Complain(file + ": script", "longer than declared: more than " + std::to_string(stated) + " bytes");
    else
        Complain(file + ": script", "shorter than declared: " + std::to_string(archive.scriptLength) + " of " +
                                        std::to_string(stated) + " bytes");
    return false;
}

int Test(const std::vector<std::string> &args) {
    if (WantsHelp(args)) {
        fputs(TEST_HELP, stdout);
        return EXIT_OK;
    }
    std::vector<std::string> rest;
    bool quiet = false;
    long jobs = 0;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "-q") {
            quiet = true;
        } else if (args[i] == "-j") {
            if (i + 1 >= args.size() || !ParseNumber(args[++i], 1, 1024, &jobs))
                return UsageError("test", "-j must be 1 to 1024");
        } else {
            rest.push_back(args[i]);
        }
    }
    std::string file;
    int status = EXIT_USAGE;
    if (!SingleFile("test", rest, &file, &status)) return status;
    VXArchive archive;
    int fd = -1;
    if (!OpenArchiveAndFile(file, archive, &fd)) return EXIT_FAILED;
    Progress progress("test", TotalSize(archive), quiet);
    Walk walk{file, &progress, &archive, fd, JobCount(unsigned(jobs))};
    bool whole = ScriptKeepsItsSize(file, archive);
    for (const VXPackHeader *p : Packages(archive)) {
        std::vector<PackageEntry> entries;
        uint32_t result = CollectEntries(archive, p, &entries);
        TestEntries(&walk, entries);
        if (result) {
            Complain(file + ": package " + std::to_string(p->number), ReasonOf(result));
            whole = false;
        }
    }
    close(fd);
    archive.close();
    Summary summary;
    summary.files = uint64_t(walk.good) + uint64_t(walk.bad);
    summary.failed = uint64_t(walk.bad);
    summary.bytesIn = walk.bytesIn;
    summary.bytesOut = walk.bytesOut;
    progress.finish(summary);
    if (walk.bad || !whole) return EXIT_FAILED;
    if (!quiet) printf("%s: %d entries OK\n", Printable(file).c_str(), walk.good);
    return EXIT_OK;
}

int Script(const std::vector<std::string> &args) {
    if (WantsHelp(args)) {
        fputs(SCRIPT_HELP, stdout);
        return EXIT_OK;
    }
    std::string file;
    int status = EXIT_USAGE;
    if (!SingleFile("script", args, &file, &status)) return status;
    VXArchive archive;
    if (!OpenArchive(file, archive)) return EXIT_FAILED;
    // Only the bytes the data hold: a script shorter than stated is not padded with zeros.
    unsigned long size = archive.archiveHeader.scriptSize;
    if (archive.scriptLength < size) size = archive.scriptLength;
    if (archive.script) fwrite(archive.script, 1, size, stdout);
    bool whole = ScriptKeepsItsSize(file, archive);
    archive.close();
    return whole ? EXIT_OK : EXIT_FAILED;
}

} // namespace vxa
