// An archive as vxa's reading commands take it: opened with the library's reader, its
// packages and entries, their texts, and words for what is wrong with one entry.
#include "entries.h"

#include "archive/file_read.h"
#include "archive/header_search.h"
#include "archive/vxarchive.h"
#include "host_files.h"
#include "messages.h"
#include "support/errors.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <stdio.h>
#include <string.h>

namespace vxa {

namespace {

// Why a copy failed; for a size that the data do not keep to, by how much.
std::string CopyResult(const VXEntryReport &r) {
    std::string text = VXCopyResultText(r.copyResult);
    uint32_t size = r.header->size;
    if (r.copyResult == VX_COPY_LONGER) return text + ": more than " + std::to_string(size) + " bytes";
    // Without an output path the exact count is given, such as "90 of 100 bytes"; with one, only
    // that there were fewer.
    if (r.copyResult == VX_COPY_SHORTER && r.outputPath == nullptr) // verification knows how many
        return text + ": " + std::to_string(r.producedSize) + " of " + std::to_string(size) + " bytes";
    if (r.copyResult == VX_COPY_SHORTER) return text + ": fewer than " + std::to_string(size) + " bytes";
    return text;
}

// Where the headers that the archive header promises end: the header where it was found (and
// its extension), then from the archive it names the script, the extended data and the package
// table. The reader takes a header, extension or table that the file cuts short as if zeros
// followed, so a cut archive would read as a smaller whole one.
uint64_t HeadersEnd(const VXArchive &archive, uint32_t foundAt) {
    const VXArchiveHeader &h = archive.archiveHeader;
    bool extended = h.revision == 4;
    uint64_t headers = VX_ARCHIVE_HEADER_SIZE + (extended ? VX_HEADER_EXT_SIZE : 0);
    uint64_t base = extended ? archive.headerExt.archiveOffset : foundAt;
    uint64_t tables = base + VX_ARCHIVE_HEADER_SIZE + (extended ? archive.headerExt.extSize : 0) + h.scriptCompSize +
                      uint64_t(h.extendedSize > 0 ? h.extendedSize : 0) +
                      uint64_t(h.packageCount > 0 ? h.packageCount : 0) * VX_PACK_HEADER_SIZE;
    return std::max<uint64_t>(foundAt + headers, tables);
}

} // namespace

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

bool OpenArchive(const std::string &file, VXArchive &archive) {
    std::string path, error;
    if (!LibraryPath(file, &path, &error)) {
        Complain(file, error);
        return false;
    }
    uint32_t result = archive.open(path.c_str());
    if (result) {
        Complain(file, ReasonOf(result));
        return false;
    }
    struct stat st;
    uint64_t end = HeadersEnd(archive, HeaderOffset(file));
    if (stat(file.c_str(), &st) == 0 && uint64_t(st.st_size) < end) {
        Complain(file, "archive truncated: its headers end at byte " + std::to_string(end) + ", the file at " +
                           std::to_string(st.st_size));
        archive.close();
        return false;
    }
    return true;
}

// Opens the file a second time for reads that do not go through the library's handle. On true the
// caller owns *fd; on false nothing is left open.
bool OpenArchiveAndFile(const std::string &file, VXArchive &archive, int *fd) {
    if (!OpenArchive(file, archive)) return false;
    *fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd >= 0) return true;
    // Complains before closing the archive, since the close could change errno.
    Complain(file, std::string("cannot open: ") + strerror(errno));
    archive.close();
    return false;
}

// Gives the headers in list order as pointers the archive still owns, so they must not be used
// once its package list is gone.
std::vector<const VXPackHeader *> Packages(VXArchive &archive) {
    std::vector<const VXPackHeader *> packages;
    for (auto it = archive.packageList.begin(); it != archive.packageList.end(); ++it)
        packages.push_back(it.item()->header);
    return packages;
}

// Drops the iterator's result: a walk that breaks off early just gives fewer headers.
// CollectEntries is the one that reports why a walk ended.
std::vector<VXFileHeader> ReadEntryHeaders(VXArchive &archive, const VXPackHeader &package) {
    std::vector<VXFileHeader> headers;
    VXEntryIterator it = archive.entries(&package, VX_SIGNATURE_IGNORED);
    while (it.next()) headers.push_back(it.header());
    return headers;
}

// Stops at the first zero byte or, in a field filled completely, at size, so it never reads beyond
// the field.
std::string FieldText(const char *field, size_t size) {
    const void *nul = memchr(field, 0, size);
    return std::string(field, nul ? size_t(static_cast<const char *>(nul) - field) : size);
}

uint32_t CollectEntries(VXArchive &archive, const VXPackHeader *package, std::vector<PackageEntry> *entries,
                        VXSignature signature) {
    VXEntryIterator it = archive.entries(package, signature);
    // Open has walked every one of these headers already: the count is real, and the vector is
    // not copied over and over as it grows.
    if (package->fileCount > 0) entries->reserve(entries->size() + size_t(package->fileCount));
    while (it.next()) entries->push_back({it.header(), it.dataOffset()});
    return it.result();
}

uint32_t SignedPart(std::vector<PackageEntry> *entries, uint32_t result) {
    for (size_t i = 0; i < entries->size(); i++)
        if ((*entries)[i].header.magic != VX_FILE_MAGIC) {
            entries->resize(i);
            return SFXERR_BAD_HEADER;
        }
    return result;
}

std::string EntryName(const VXFileHeader &h) { return FieldText(h.name, sizeof h.name); }

// Returns "" when nothing is wrong. The outcomes listed are failures that end the check; any other
// goes on to the checksum comparison.
std::string EntryProblem(const VXEntryReport &r) {
    switch (r.outcome) {
    case VX_ENTRY_UNSAFE_NAME: return "unsafe name refused (with the default path: absolute, ':' or \"..\")";
    case VX_ENTRY_PATH_TOO_LONG: return "output path longer than 255 bytes";
    case VX_ENTRY_NOT_CREATED:
        return r.copyResult == VX_COPY_DISK_FULL ? "cannot create the output file: disk full"
                                                 : "cannot create the output file";
    case VX_ENTRY_BAD_METHOD: return "unknown compression method " + std::to_string(r.header->method);
    case VX_ENTRY_COPY_FAILED: return CopyResult(r);
    }
    if (r.producedCrc == r.header->crc) return "";
    // The text takes at most 36 characters and its terminating zero: two numbers of 8 hex digits
    // and 20 characters around them.
    char text[64];
    snprintf(text, sizeof text, "checksum %08x, %08x expected", r.producedCrc, r.header->crc);
    return text;
}

// Compares the length the script really has with the one the archive header states. A compressed
// size of 0 leaves nothing to compare and passes.
bool ScriptKeepsItsSize(const std::string &file, const VXArchive &archive) {
    unsigned long stated = archive.archiveHeader.scriptSize;
    if (archive.archiveHeader.scriptCompSize == 0 || archive.scriptLength == stated) return true;
    // For a longer script only the limit is named; a shorter one gets both numbers, such as "480
    // of 500 bytes".
    if (archive.scriptLength > stated)
        Complain(file + ": script", "longer than declared: more than " + std::to_string(stated) + " bytes");
    else
        Complain(file + ": script", "shorter than declared: " + std::to_string(archive.scriptLength) + " of " +
                                        std::to_string(stated) + " bytes");
    return false;
}

} // namespace vxa
