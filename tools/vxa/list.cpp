// vxa list: the header, the packages and the entries of an archive as the library's reader
// sees them, as text or as one JSON object.
#include "vxa.h"

#include "archive/methods.h"
#include "archive/vxarchive.h"
#include "entries.h"
#include "host_files.h"
#include "json_text.h"
#include "messages.h"
#include "options.h"
#include "selection.h"

#include <algorithm>

#include <io.h>
#include <stdio.h>

namespace vxa {

// Prints an archive's header, packages and entries in one of three forms: text, JSON or bare
// names. List hands its arguments to the shared option reader, which calls ListArchive once they
// are read. That checks the option combinations, loads the selection, opens the archive and passes
// both to exactly one printer through a Listing. The printers put entry names to the selection as
// they go, so unused patterns are reported only after printing, and the archive is closed only
// once the printer is done.
const char *const LIST_HELP =
    "usage: vxa list [--json | --names [--null]] [-p NUMBER]... [-T LIST] FILE [PATTERN]...\n"
    "\n"
    "Shows the archive header, the packages and their files (number, name, method, size,\n"
    "compressed size, checksum) of a plain archive or a self-installing file. PATTERNs, -T\n"
    "and -p pick entries as in vxa extract; a package or pattern that picks nothing is named\n"
    "(exit status 1).\n"
    "  --json      one JSON object instead of text. Texts that are valid UTF-8 are JSON\n"
    "              strings of their characters. A text that is not gets U+FFFD for each byte\n"
    "              that is not part of valid UTF-8, and beside it the same key with \"Bytes\"\n"
    "              appended (\"nameBytes\", \"creatorBytes\", ...): its exact bytes in\n"
    "              lower-case hex. \"methodName\" gives the method as a word: stored, bzip2\n"
    "              or unknown.\n"
    "  --names     only the names of the files, one a line, as they are stored but with /\n"
    "              for each backslash, unescaped: what -T of extract, list and test and\n"
    "              --files-from of create take back. A name holding a line feed is refused\n"
    "              (nothing is listed): use --null.\n"
    "  --null      with --names, end each name with a NUL instead; with -T, read the list so\n"
    "  -p NUMBER   only package NUMBER; may be given more than once\n"
    "  -T LIST, --files-from=LIST\n"
    "              only the entries named in the file LIST, one name a line (- for standard\n"
    "              input), each taken as it is, not as a pattern\n";

namespace {

// The form of a listing: each package's header, and each picked entry.
struct Listing {
    // Borrowed from ListArchive, whose local Selection outlives the listing; the printers call
    // picks through it.
    Selection *selection;
    // Not owned, and dereferenced by the printers without a test, so no element may be null.
    std::vector<const VXPackHeader *> packages;
};

// The false makes a lone "-" an operand, not an option. Because a text for unknown options is
// given, such a word is refused at once and not kept as an operand. FileThenPatterns takes the
// first operand as the archive and later ones as patterns.
const Syntax LIST_SYNTAX = {"list", IN_LIST, LIST_HELP, false, "unknown option ", FileThenPatterns};

// A number the method table lacks still gets a word, so one odd entry does not stop the listing.
const char *MethodName(uint16_t number) {
    const VXMethod *method = VXFindMethod(number);
    return method ? method->name : "unknown";
}

// Writes the object piece by piece as it walks the packages. Unlike ListText, it keeps a package
// from which nothing is picked, with an empty "files" array; "fileCount" is the header's count and
// may exceed the entries shown.
void ListJson(const std::string &file, VXArchive &a, Listing &listing) {
    const VXArchiveHeader &h = a.archiveHeader;
    // JsonText may yield two keys for one text, so it supplies the key itself and the format has a
    // bare %s. The temporary strings behind c_str() live until this printf returns. A negative
    // extendedSize is shown as 0.
    printf("{\"revision\":%u,\"headerOffset\":%u,%s,%s,%s,%s,"
           "\"scriptSize\":%u,\"scriptCompSize\":%u,\"extendedSize\":%d,\"packages\":[",
           h.revision, HeaderOffset(file), JsonText("defaultPath", FieldText(h.defaultPath, sizeof h.defaultPath)).c_str(),
           JsonText("creator", FieldText(h.creatorName, sizeof h.creatorName)).c_str(),
           JsonText("vendor", FieldText(h.vendorName, sizeof h.vendorName)).c_str(),
           JsonText("web", FieldText(h.webAddress, sizeof h.webAddress)).c_str(), h.scriptSize, h.scriptCompSize,
           h.extendedSize > 0 ? h.extendedSize : 0);
    const char *packageComma = "";
    for (const VXPackHeader *p : listing.packages) {
        printf("%s{\"number\":%u,%s,\"fileCount\":%d,\"offset\":%d,\"size\":%u,\"compSize\":%u,\"files\":[",
               packageComma, p->number, JsonText("name", FieldText(p->name, sizeof p->name)).c_str(), p->fileCount,
               p->offset, p->size, p->compSize);
        // Starts empty for each package, so the first entry printed has no comma before it.
        const char *fileComma = "";
        for (const VXFileHeader &f : ReadEntryHeaders(a, *p)) {
            if (!listing.selection->picks(EntryName(f))) continue;
            printf("%s{%s,\"method\":%u,\"methodName\":\"%s\",\"package\":%u,\"size\":%u,\"compSize\":%u,"
                   "\"crc\":%u,\"time\":%u}",
                   fileComma, JsonText("name", EntryName(f)).c_str(), f.method, MethodName(f.method), f.package, f.size,
                   f.compSize, f.crc, f.time1);
            // Set only after an entry is printed: if the second of three is skipped, the output is
            // still {...},{...} with a single comma.
            fileComma = ",";
        }
        printf("]}");
        packageComma = ",";
    }
    printf("]}\n");
}

// Only 1 takes the singular: "1 file", but "0 files" and "2 files".
std::string Count(long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void ListText(const std::string &file, VXArchive &a, Listing &listing) {
    const VXArchiveHeader &h = a.archiveHeader;
    uint32_t offset = HeaderOffset(file);
    printf("%s: revision %u, header at offset %u\n", Printable(file).c_str(), h.revision, offset);
    // The extension header is consulted for revision 4 only, and the line appears only when the
    // offset it names differs from the one found in the file.
    if (h.revision == 4 && a.headerExt.archiveOffset != offset)
        printf("header copy: the archive it names is at offset %u\n", a.headerExt.archiveOffset);
    printf("default path: \"%s\"\n", Printable(FieldText(h.defaultPath, sizeof h.defaultPath)).c_str());
    printf("creator: %s\n", Printable(FieldText(h.creatorName, sizeof h.creatorName)).c_str());
    printf("vendor: %s\n", Printable(FieldText(h.vendorName, sizeof h.vendorName)).c_str());
    printf("web: %s\n", Printable(FieldText(h.webAddress, sizeof h.webAddress)).c_str());
    printf("script: %u bytes, %u compressed\n", h.scriptSize, h.scriptCompSize);
    printf("extended data: %d bytes\n", h.extendedSize > 0 ? h.extendedSize : 0);
    for (const VXPackHeader *p : listing.packages) {
        // Gathered before the heading is printed, because whether the package is shown at all
        // depends on it.
        std::vector<VXFileHeader> picked;
        for (const VXFileHeader &f : ReadEntryHeaders(a, *p))
            if (listing.selection->picks(EntryName(f))) picked.push_back(f);
        // Patterns show only the packages that hold what they pick.
        if (picked.empty() && !listing.selection->everything()) continue;
        // The file count and sizes come from the package header, so they cover the whole package
        // even when patterns pick only some of its entries.
        printf("\npackage %u \"%s\": %s, %u bytes, %u compressed, at offset %d\n", p->number,
               Printable(FieldText(p->name, sizeof p->name)).c_str(), Count(p->fileCount, "file", "files").c_str(),
               p->size, p->compSize, p->offset);
        // The widths match those of the rows below. The checksum is eight hex digits here but
        // decimal in JSON: 255 reads 000000ff here and 255 there.
        printf("  %-7s %10s %10s %-8s  %s\n", "method", "size", "compressed", "checksum", "name");
        for (const VXFileHeader &f : picked)
            printf("  %-7s %10u %10u %08x  %s\n", MethodName(f.method), f.size, f.compSize, f.crc,
                   Printable(EntryName(f)).c_str());
    }
}

// A name as --names prints it: the stored bytes, each backslash as /, the separator extract
// writes and that extract takes alike.
std::string HostFormName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The picked names, one a line or NUL-ended; false after the complaint about a name that a
// line cannot hold (then nothing is printed, so that no list is taken for whole).
bool ListNames(const std::string &file, VXArchive &a, Listing &listing, bool nulEnds) {
    std::string out;
    bool fits = true;
    for (const VXPackHeader *p : listing.packages)
        for (const VXFileHeader &f : ReadEntryHeaders(a, *p)) {
            std::string name = EntryName(f);
            // Tested on the stored name, before its backslashes are turned into slashes for
            // output.
            if (!listing.selection->picks(name)) continue;
            if (!nulEnds && name.find('\n') != std::string::npos) {
                Complain(file + ": " + name, "name holds a line feed, which a list of lines cannot hold; "
                                             "--names --null ends each name with a NUL instead");
                // The loop goes on, so a single run names every picked entry that does not fit.
                fits = false;
            }
            out += HostFormName(name);
            out += nulEnds ? '\0' : '\n';
        }
    // Written by length, since with NUL ends the text holds zero bytes at which fputs or printf
    // would stop.
    if (fits) fwrite(out.data(), 1, out.size(), stdout);
    return fits;
}

Exit ListArchive(const Settings &settings) {
    if (settings.file.empty()) return UsageError("list", "no FILE given");
    if (settings.json && settings.names) return UsageError("list", "--json and --names are two forms; give one");
    // --null serves both the output of --names and the reading of a -T list, so either one is
    // enough to allow it.
    if (settings.nullEnds && !settings.names && settings.nameLists.empty())
        return UsageError("list", "--null goes with --names or -T");
    Selection selection;
    if (!selection.load(settings)) return EXIT_FAILED;
    VXArchive archive;
    if (!OpenArchive(settings.file, archive)) return EXIT_FAILED;
    // Collects packages asked for but not found, and later the unused patterns; any count above
    // zero makes the exit status 1.
    int missing = 0;
    Listing listing = {&selection, selection.packages(archive, &missing)};
    bool listed = true;
    if (settings.json) ListJson(settings.file, archive, listing);
    else if (settings.names) listed = ListNames(settings.file, archive, listing, settings.nullEnds);
    else ListText(settings.file, archive, listing);
    archive.close();
    // Standard output is buffered and messages go to standard error, so flushing here puts the
    // listing ahead of the complaints that follow.
    fflush(stdout);
    missing += selection.reportUnused();
    // With two patterns of which one picks nothing, the other's entries are still listed, but the
    // command fails.
    return listed && !missing ? EXIT_OK : EXIT_FAILED;
}

} // namespace

Exit List(const std::vector<std::string> &args) { return RunCommand(LIST_SYNTAX, args, ListArchive); }

} // namespace vxa
