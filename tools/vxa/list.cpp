// vxa list: the header, the packages and the entries of an archive as the library's reader
// sees them, as text or as one JSON object.
#include "vxa.h"

#include "archive/vxarchive.h"
#include "entries.h"
#include "host_files.h"
#include "json_text.h"
#include "messages.h"
#include "options.h"

#include <io.h>
#include <stdio.h>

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

namespace {

const Syntax LIST_SYNTAX = {"list", IN_LIST, LIST_HELP, false, false, nullptr, nullptr};

const char *MethodName(uint16_t method) {
    return method == VX_METHOD_STORED ? "stored" : method == VX_METHOD_BZIP2 ? "bzip2" : "unknown";
}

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

int ListArchive(const Settings &settings, const std::string &file) {
    VXArchive archive;
    if (!OpenArchive(file, archive)) return EXIT_FAILED;
    if (settings.json) ListJson(file, archive);
    else ListText(file, archive);
    archive.close();
    return EXIT_OK;
}

} // namespace

int List(const std::vector<std::string> &args) { return RunOnFile(LIST_SYNTAX, args, ListArchive); }

} // namespace vxa
