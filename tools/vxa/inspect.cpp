// vxa list, test, extract and script: all read through the archive library's reader, so they
// see an archive as the stub does.
#include "vxa.h"

#include "archive/checksum.h"
#include "archive/entry_name.h"
#include "archive/header_search.h"
#include "archive/vxarchive.h"

#include <algorithm>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace vxa {

// Carries out the four reading commands. Each command sorts out its arguments, opens the archive
// with OpenArchive, works through package headers and turns what it met into an exit status. list
// prints the headers itself, while test and extract hand the library a callback and a Walk, in
// which the callback counts the entries reported to it. The package pointers that Packages and
// findPackage give come from the open archive, so the commands finish with them before they call
// close. Extraction also has a fixed order: the target directory, the check against overwriting
// the archive, then for each package its subdirectories and its files.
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
    "usage: vxa test [-q] FILE\n"
    "\n"
    "Decodes every entry, no further than its declared size, and checks that it yields exactly\n"
    "that size (else \"longer than declared\" or \"shorter than declared\") with its stored\n"
    "checksum; the script must decode to the size the header states. Names each bad entry\n"
    "and why; exit status 1 if there is any. Ends with a summary line on standard error\n"
    "(files, bytes read and decoded, time), and shows progress there when it is a terminal.\n"
    "  -q   neither progress nor summary, nor the OK line\n";

const char *const EXTRACT_HELP =
    "usage: vxa extract [-p NUMBER]... [-C DIR] FILE\n"
    "\n"
    "Writes the entries of every package (or of the packages named with -p: the first of each\n"
    "number, as the installer takes it) under DIR (default: the current directory), creating\n"
    "the directories the names hold. The archive's default path is not applied, but names\n"
    "that would leave the installer's directory are refused: those that are absolute, hold a\n"
    "':' or have a \"..\" component, alone or behind the default path. DIR with an entry's\n"
    "name may be at most 255 bytes long, as in the installer. An entry is written up to its\n"
    "declared size and no further. Names each entry that could not be written or decoded;\n"
    "exit status 1 if there is any.\n";

const char *const SCRIPT_HELP =
    "usage: vxa script FILE\n"
    "\n"
    "Prints the installation script of the archive: the bytes its data decode to, at most\n"
    "the size the header states. A script shorter than stated is named on standard error\n"
    "and makes the exit status 1.\n";

namespace {

// Opens FILE with the library's reader; complains when that fails.
bool OpenArchive(const std::string &file, VXArchive &archive) {
    // Both complaints name the file as the user typed it, not the converted path.
    std::string path, error;
    if (!LibraryPath(file, &path, &error)) {
        Complain(file, error);
        return false;
    }
    // A result of 0 means success; any other code goes to ReasonOf for its wording. After a
    // failure the commands return at once and do not call close.
    uint32_t result = archive.open(path.c_str());
    if (result) Complain(file, ReasonOf(result));
    return result == 0;
}

// Where the reader found the header (the probe or the scan), on a handle of its own.
uint32_t HeaderOffset(const std::string &file) {
    std::string path, error;
    // The early returns give 0 as well, the same value as for a header at the very start of the
    // file. Both listings call this after OpenArchive has succeeded on the same file.
    uint32_t offset = 0;
    if (!LibraryPath(file, &path, &error)) return 0;
    // A separate handle leaves the read position of the library's own handle alone. Binary mode
    // matters because newline translation would shift the offsets.
    int handle = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    if (handle == -1) return 0;
    VXArchiveHeader header;
    VXFindArchiveHeader(handle, &header, &offset);
    _close(handle);
    return offset;
}

std::vector<const VXPackHeader *> Packages(VXArchive &archive) {
    // The vector holds borrowed pointers in list order, not copies of the headers. Extract relies
    // on that when it compares pointers to find a package it has already chosen.
    std::vector<const VXPackHeader *> packages;
    for (auto it = archive.packageList.begin(); it != archive.packageList.end(); ++it)
        packages.push_back(it.item()->header);
    return packages;
}

// A JSON string of text: valid UTF-8 as its characters, control characters escaped, each
// byte that is not part of valid UTF-8 as U+FFFD.
std::string Json(const std::string &text) {
    std::string out = "\"";
    // The loop head has no increment: each branch must leave in length the number of bytes it has
    // used up.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // 0 means that no valid sequence starts at this byte. The quote and control character
        // branches leave the value as it is, so they need it to be 1 for an ASCII byte.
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
            // Without this the loop would stay on the bad byte for ever. Stepping by one gives one
            // U+FFFD per bad byte, so two bad bytes in a row yield two.
            length = 1;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

bool IsUtf8(const std::string &text) {
    // Takes the same steps as Json and so fails for exactly the texts in which Json replaces a
    // byte. Searching Json's output for U+FFFD would not do, as a valid text may hold that
    // character itself. An empty text counts as valid.
    for (size_t i = 0, length = 0; i < text.size(); i += length)
        if ((length = Utf8SequenceLength(text, i)) == 0) return false;
    return true;
}

// "key":"text", and for a text that is not valid UTF-8 also "keyBytes" with its bytes in hex,
// from which it is restored exactly.
std::string JsonText(const std::string &key, const std::string &text) {
    // The key goes in unescaped, so it must be a plain word, like the literals ListJson passes.
    std::string out = "\"" + key + "\":" + Json(text);
    if (IsUtf8(text)) return out;
    out += ",\"" + key + "Bytes\":\"";
    // The unsigned type matters: where char is signed, byte E9 would widen to ffffffe9, and the
    // three-byte buffer would keep just "ff" of it.
    for (unsigned char c : text) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out + "\"";
}

std::string EntryName(const VXFileHeader &h) { return FieldText(h.name, sizeof h.name); }

const char *MethodName(uint16_t method) { return method == 0 ? "stored" : method == 1 ? "bzip2" : "unknown"; }

void ListJson(const std::string &file, VXArchive &a) {
    const VXArchiveHeader &h = a.archiveHeader;
    // The strings made by JsonText are temporaries that last until the whole printf call has
    // ended, so their c_str() pointers hold while it prints. A negative extendedSize is shown as
    // 0, as in the text listing.
    printf("{\"revision\":%u,\"headerOffset\":%u,%s,%s,%s,%s,"
           "\"scriptSize\":%u,\"scriptCompSize\":%u,\"extendedSize\":%d,\"packages\":[",
           h.revision, HeaderOffset(file), JsonText("defaultPath", FieldText(h.defaultPath, sizeof h.defaultPath)).c_str(),
           JsonText("creator", FieldText(h.creatorName, sizeof h.creatorName)).c_str(),
           JsonText("vendor", FieldText(h.vendorName, sizeof h.vendorName)).c_str(),
           JsonText("web", FieldText(h.webAddress, sizeof h.webAddress)).c_str(), h.scriptSize, h.scriptCompSize,
           h.extendedSize > 0 ? h.extendedSize : 0);
    // Empty before the first package and "," after it, so there is no trailing comma and an
    // archive without packages gives an empty array.
    const char *packageComma = "";
    for (const VXPackHeader *p : Packages(a)) {
        printf("%s{\"number\":%u,%s,\"fileCount\":%d,\"offset\":%d,\"size\":%u,\"compSize\":%u,\"files\":[",
               packageComma, p->number, JsonText("name", FieldText(p->name, sizeof p->name)).c_str(), p->fileCount,
               p->offset, p->size, p->compSize);
        // Starts empty again for each package, because every files array is a list of its own.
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
    // headerExt is consulted for revision 4 alone. If the header was found at offset 0 but names
    // an archive at 4096, the extra line is printed; if the two offsets agree, it is left out.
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
        // The column widths 7, 10, 10 and 8 are repeated in the row format below; change both
        // together.
        printf("  %-7s %10s %10s %-8s  %s\n", "method", "size", "compressed", "checksum", "name");
        for (const VXFileHeader &f : ReadEntryHeaders(a, *p))
            printf("  %-7s %10u %10u %08x  %s\n", MethodName(f.method), f.size, f.compSize, f.crc,
                   Printable(EntryName(f)).c_str());
    }
}

uint64_t TotalSize(VXArchive &archive) {
    // The sum is 64 bits wide because several 32-bit package sizes can add up to more than 4 GB.
    uint64_t total = 0;
    for (const VXPackHeader *p : Packages(archive)) total += p->size;
    return total;
}

// Per-entry reports of test and extract.
struct Walk {
    // The file as given on the command line, put in front of each entry's name in complaints.
    std::string file;
    // Borrowed from the command function that runs the walk. ExtractReport moves it on; TestReport
    // leaves it alone, since the library's hook does that during a test.
    Progress *progress;
    // Counts failed entries. Extract also adds one for a package that ends with an error, whereas
    // Test notes that in a flag of its own.
    int bad = 0;
    int good = 0;
    // Filled by TestReport for the summary; extraction leaves both at 0.
    uint64_t bytesIn = 0, bytesOut = 0;
};

// Why a copy failed; for a size that the data do not keep to, by how much.
std::string CopyResult(const VXEntryReport &r) {
    std::string text = VXCopyResultText(r.copyResult);
    uint32_t size = r.header->size;
    // Only a lower bound can be given, because decoding goes no further than the declared size.
    if (r.copyResult == VX_COPY_LONGER) return text + ": more than " + std::to_string(size) + " bytes";
    // A null outputPath marks an entry that was verified rather than written. With 60 bytes
    // decoded of 100 declared, the text ends in "60 of 100 bytes"; the same entry on extraction
    // says "fewer than 100 bytes".
    if (r.copyResult == VX_COPY_SHORTER && r.outputPath == nullptr) // verification knows how many
        return text + ": " + std::to_string(r.producedSize) + " of " + std::to_string(size) + " bytes";
    if (r.copyResult == VX_COPY_SHORTER) return text + ": fewer than " + std::to_string(size) + " bytes";
    return text;
}

std::string CopyFailure(const VXEntryReport &r) {
    // There is no default case: an outcome not listed drops out of the switch to the empty string,
    // which TestReport takes to mean that the entry has not failed.
    switch (r.outcome) {
    case VX_ENTRY_UNSAFE_NAME: return "unsafe name refused (with the default path: absolute, ':' or \"..\")";
    case VX_ENTRY_PATH_TOO_LONG: return "output path longer than 255 bytes";
    case VX_ENTRY_NOT_CREATED:
        // The outcome says only that the file could not be created; copyResult tells a full disk
        // from other causes.
        return r.copyResult == VX_COPY_DISK_FULL ? "cannot create the output file: disk full"
                                                 : "cannot create the output file";
    case VX_ENTRY_BAD_METHOD: return "unknown compression method " + std::to_string(r.header->method);
    case VX_ENTRY_COPY_FAILED: return CopyResult(r);
    }
    return "";
}

bool TestReport(void *context, const VXEntryReport *r) {
    Walk *walk = static_cast<Walk *>(context);
    std::string reason = CopyFailure(*r);
    char text[128];
    // The checksum is compared only if nothing else went wrong. Data that broke off early would
    // mostly mismatch as well, and the message would then hide the real reason.
    if (reason.empty() && r->producedCrc != r->header->crc) {
        snprintf(text, sizeof text, "checksum %08x, %08x expected", r->producedCrc, r->header->crc);
        reason = text;
    }
    if (reason.empty()) {
        walk->good++;
    } else {
        walk->bad++;
        Complain(walk->file + ": " + EntryName(*r->header), reason);
    }
    // Bad entries count towards the bytes too, so the summary covers all the entries reported.
    walk->bytesIn += r->header->compSize;
    walk->bytesOut += r->producedSize; // the progress has counted them as they were decoded
    return true;
}

bool ExtractReport(void *context, const VXEntryReport *r) {
    Walk *walk = static_cast<Walk *>(context);
    // This is the one outcome that counts as good; all others are named with the reason from
    // CopyFailure.
    if (r->outcome == VX_ENTRY_WRITTEN) {
        walk->good++;
    } else {
        walk->bad++;
        Complain(walk->file + ": " + EntryName(*r->header), CopyFailure(*r));
    }
    // Adds the declared size whether or not the entry was written, so a failed entry still moves
    // the progress on. The total in Extract is likewise summed from header sizes.
    walk->progress->add(r->header->size);
    return true;
}

std::string DefaultPathOf(const VXArchive &archive) {
    return FieldText(archive.archiveHeader.defaultPath, sizeof archive.archiveHeader.defaultPath);
}

// Creates the directories of the entry names under dir, so that the reader can write them.
void MakeEntryDirectories(const std::string &dir, const std::string &defaultPath,
                          const std::vector<VXFileHeader> &headers) {
    for (const VXFileHeader &h : headers) {
        std::string name = EntryName(h);
        // Names that fail the check get no directories. Nothing is said here, since the library
        // reports such entries itself and CopyFailure words the refusal.
        if (!VXEntryPathIsSafe(defaultPath.c_str(), name.c_str())) continue;
        // Stops at each separator, so parents are made before their children: for a\b\c.txt it
        // makes a, then a/b. The last component has no separator after it and is left for the
        // reader to write.
        for (size_t sep = name.find_first_of("\\/"); sep != std::string::npos;
             sep = name.find_first_of("\\/", sep + 1)) {
            std::string sub = name.substr(0, sep);
            for (char &c : sub)
                if (c == '\\') c = '/';
            // The result is ignored on purpose: the directory often exists already, from an
            // earlier entry or run. If it is really missing, the entry fails later as a file that
            // cannot be created.
            mkdir((dir + "/" + sub).c_str(), 0777);
        }
    }
}

// The first entry whose output would be the archive itself (the reader matches names in any
// case), or an empty string. Writing it would empty the archive while it is being read.
std::string EntryOverwritingArchive(VXArchive &archive, const std::string &prefix,
                                    const std::vector<const VXPackHeader *> &packages) {
    struct stat self;
    // Describes the archive through its open handle, so the comparison does not depend on the path
    // it was opened by.
    if (fstat(archive.archiveHandle, &self) != 0) return "";
    for (const VXPackHeader *p : packages) {
        for (const VXFileHeader &h : ReadEntryHeaders(archive, *p)) {
            std::string name = EntryName(h);
            // Refused names are not written, so they cannot clash.
            if (!VXEntryPathIsSafe(DefaultPathOf(archive).c_str(), name.c_str())) continue;
            // Opens the path the entry would be written to, for reading only, so the check changes
            // nothing. _SH_DENYNO is used because the file may be the archive, which is already
            // open.
            int fd = _sopen((prefix + name).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
            // An output that cannot be opened, usually because it does not exist yet, is passed
            // over.
            if (fd < 0) continue;
            struct stat out;
            // Device and inode together identify a file, so a hard link, a symbolic link or
            // another spelling of the name is recognised too. An inode number alone is unique only
            // within one device.
            bool same = fstat(fd, &out) == 0 && out.st_dev == self.st_dev && out.st_ino == self.st_ino;
            _close(fd);
            if (same) return name;
        }
    }
    return "";
}

bool MakeDirectories(const std::string &dir) {
    // The search starts at index 1 so that a leading slash does not yield an empty first part. For
    // /tmp/a/b the parts are /tmp, /tmp/a and, once no slash is left, the whole path.
    for (size_t sep = dir.find('/', 1); ; sep = dir.find('/', sep + 1)) {
        std::string part = dir.substr(0, sep);
        // Parts that exist already are fine. On other errors errno is left as mkdir set it, for
        // Extract to put into its message.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (sep == std::string::npos) break;
    }
    struct stat st;
    // mkdir also reports EEXIST when a plain file has the name, so the last step makes sure that
    // the path is a directory.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The one FILE argument of a command whose options are already taken out.
bool SingleFile(const char *command, const std::vector<std::string> &args, std::string *file, int *status) {
    // A lone "-" is not taken for an option but counts as the FILE argument. status is set only on
    // failure and file only on success.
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
    // The option may stand before or after FILE; what is left goes to SingleFile, which rejects
    // other options.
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
    // With no compressed script data there is nothing to compare. Otherwise the decoded length
    // must match exactly: 320 bytes decoded with 500 stated is reported as "320 of 500 bytes".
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
    for (const std::string &a : args) {
        if (a == "-q") quiet = true;
        else rest.push_back(a);
    }
    std::string file;
    int status = EXIT_USAGE;
    if (!SingleFile("test", rest, &file, &status)) return status;
    VXArchive archive;
    if (!OpenArchive(file, archive)) return EXIT_FAILED;
    Progress progress("test", TotalSize(archive), quiet);
    // Set after opening and before the first package, so that decoding the entries moves the
    // display.
    archive.progress = progress.hook();
    Walk walk{file, &progress};
    // A bad script does not end the test: the flag is kept and the entries are still checked.
    bool whole = ScriptKeepsItsSize(file, archive);
    for (const VXPackHeader *p : Packages(archive)) {
        // Failures come by two routes: TestReport hears of single entries, while the result stands
        // for the package as a whole. In both cases the loop goes on to the next package.
        uint32_t result = archive.verifyEntries(p, TestReport, &walk);
        if (result) {
            Complain(file + ": package " + std::to_string(p->number), ReasonOf(result));
            whole = false;
        }
    }
    archive.close();
    Summary summary;
    // Both counts are widened before they are added, so the sum cannot overflow an int.
    summary.files = uint64_t(walk.good) + uint64_t(walk.bad);
    summary.failed = uint64_t(walk.bad);
    summary.bytesIn = walk.bytesIn;
    summary.bytesOut = walk.bytesOut;
    progress.finish(summary);
    if (walk.bad || !whole) return EXIT_FAILED;
    if (!quiet) printf("%s: %d entries OK\n", Printable(file).c_str(), walk.good);
    return EXIT_OK;
}

int Extract(const std::vector<std::string> &args) {
    if (WantsHelp(args)) {
        fputs(EXTRACT_HELP, stdout);
        return EXIT_OK;
    }
    std::vector<long> numbers;
    std::string dir = ".", file;
    for (size_t i = 0; i < args.size(); i++) {
        long n = 0;
        // An option in last place has no value and falls through to the branch for words starting
        // with "-", whose message covers that case.
        if (args[i] == "-p" && i + 1 < args.size()) {
            // The range is that of the 16-bit package number, so the cast to uint16_t further down
            // loses nothing.
            if (!ParseNumber(args[++i], 0, 65535, &n)) return UsageError("extract", "-p needs a package number");
            numbers.push_back(n);
        } else if (args[i] == "-C" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return UsageError("extract", "unknown option, or one without its value: " + args[i]);
        } else if (file.empty()) {
            file = args[i];
        } else {
            return UsageError("extract", "unexpected argument " + args[i]);
        }
    }
    if (file.empty()) return UsageError("extract", "no FILE given");
    VXArchive archive;
    if (!OpenArchive(file, archive)) return EXIT_FAILED;
    std::string target, error;
    // Done after the archive has opened, so a FILE that cannot be read leaves no new directory
    // behind.
    if (!LibraryPath(dir, &target, &error) || !MakeDirectories(target)) {
        // An empty error means that LibraryPath succeeded and MakeDirectories failed, in which
        // case errno has the reason.
        Complain(dir, error.empty() ? std::string("cannot create the directory: ") + strerror(errno) : error);
        archive.close();
        return EXIT_FAILED;
    }
    // Every package, or for each number asked for the first package of that number, as the
    // installer picks it.
    std::vector<const VXPackHeader *> chosen;
    if (numbers.empty()) chosen = Packages(archive);
    int missing = 0;
    for (long n : numbers) {
        const VXPackHeader *p = archive.findPackage(uint16_t(n));
        if (!p) {
            Complain(file, "no package " + std::to_string(n));
            // The other packages asked for are still extracted; the count only makes the exit
            // status a failure.
            missing++;
        } else if (std::find(chosen.begin(), chosen.end(), p) == chosen.end()) {
            // Reached once per package: with -p 3 -p 3 the second lookup finds the same pointer in
            // chosen, and the package is not extracted twice.
            chosen.push_back(p);
        }
    }
    uint64_t total = 0;
    for (const VXPackHeader *p : chosen) total += p->size;
    Progress progress("extract", total);
    Walk walk{file, &progress};
    // Entry names are appended directly to the prefix, so it must end in exactly one added slash
    // at most: out becomes out/, while / stays as it is.
    std::string prefix = target + (target.back() == '/' ? "" : "/");
    // Covers all the chosen packages before the first file is written, so a clash in the last one
    // still leaves everything untouched. It must come after the target directory is settled, since
    // it looks at the real output paths.
    std::string clash = EntryOverwritingArchive(archive, prefix, chosen);
    if (!clash.empty()) {
        Complain(file + ": " + clash, "would overwrite the archive itself; nothing extracted");
        archive.close();
        return EXIT_FAILED;
    }
    for (const VXPackHeader *p : chosen) {
        // The subdirectories must exist before the call below, which writes the files into them.
        MakeEntryDirectories(target, DefaultPathOf(archive), ReadEntryHeaders(archive, *p));
        uint32_t result = archive.extractPackageTo(p, prefix.c_str(), ExtractReport, &walk);
        if (result) {
            Complain(file + ": package " + std::to_string(p->number), ReasonOf(result));
            // An error of the package as a whole counts as one more failure, so the exit status
            // shows it even if no single entry was reported bad.
            walk.bad++;
        }
    }
    progress.finish();
    archive.close();
    return walk.bad || missing ? EXIT_FAILED : EXIT_OK;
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
    // The smaller of the two lengths is printed: with 500 bytes stated, 320 decoded bytes give
    // 320, and 600 would be cut to 500.
    if (archive.scriptLength < size) size = archive.scriptLength;
    if (archive.script) fwrite(archive.script, 1, size, stdout);
    // Checked after printing, so the bytes that could be decoded are delivered even when the size
    // is wrong. It must come before close because it reads the archive's fields.
    bool whole = ScriptKeepsItsSize(file, archive);
    archive.close();
    return whole ? EXIT_OK : EXIT_FAILED;
}

} // namespace vxa
