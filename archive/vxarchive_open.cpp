// VXArchive construction, open and close: header search, script, extended data, package and
// file lists.
#include "archive/vxarchive.h"

#include "archive/file_read.h"
#include "archive/header_search.h"
#include "support/errors.h"

#include <bzlib.h>
#include <io.h>
#include <new>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The file name's length, looking at the field and the byte behind it; 257 means no NUL there.
size_t FileNameLength(const VXFileHeader &header) {
    // The name is reached through the header's address because the search runs one byte past the
    // name field. A name of 9 characters gives 9, and a field filled to its last byte gives 256
    // when the byte behind it is zero.
    const char *name = reinterpret_cast<const char *>(&header) + offsetof(VXFileHeader, name);
    const void *nul = memchr(name, 0, sizeof header.name + 1);
    return nul ? size_t(static_cast<const char *>(nul) - name) : sizeof header.name + 1;
}

// Decompresses the whole script in one pass; a stream that stops making progress before its
// end (room used up or input used up) is a script that cannot be decompressed. *produced
// receives the bytes it decoded to.
uint32_t DecompressScript(char *input, unsigned inputSize, char *script, unsigned room, unsigned long *produced) {
    bz_stream stream;
    // The zeroed allocator pointers make bzip2 use its default malloc and free.
    memset(&stream, 0, sizeof stream);
    stream.next_in = input;
    stream.avail_in = inputSize;
    stream.next_out = script;
    stream.avail_out = room;
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return SFXERR_SCRIPT;
    uint32_t result = SFXERR_SCRIPT;
    for (;;) {
        unsigned inBefore = stream.avail_in, outBefore = stream.avail_out;
        int status = BZ2_bzDecompress(&stream);
        if (status == BZ_STREAM_END) {
            result = 0;
            break;
        }
        if (status != BZ_OK) break;
        // bzip2 also answers BZ_OK when it has run out of input or of room. Without this
        // comparison a truncated stream would keep the loop going for good.
        if (stream.avail_in == inBefore && stream.avail_out == outBefore) break;
    }
    *produced = room - stream.avail_out;
    BZ2_bzDecompressEnd(&stream);
    return result;
}

} // namespace

VXArchive::VXArchive()
    : BSRoot(&VXArchiveClassInfo), fileList(true), packageList(true), archiveHandle(0), outputHandle(0),
      script(nullptr), scriptLength(0), extendedData(nullptr) {
    memset(&archiveHeader, 0, sizeof archiveHeader);
    memset(&headerExt, 0, sizeof headerExt);
}

// Releases the lists and the two text blocks but leaves archiveHandle alone, so whoever opened the
// archive has to call close first.
VXArchive::~VXArchive() {
    packageList.Clear();
    fileList.Clear();
    free(script);
    free(extendedData);
}

// The three steps depend on their order: the package headers are read from the file position the
// first step leaves behind, and the file headers are found through packageList. After a failure
// the handle is closed, while what was already read stays in the object until it is destroyed.
uint32_t VXArchive::open(const char *path) {
    archiveHandle = _sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    if (archiveHandle == -1) {
        archiveHandle = 0;
        return SFXERR_OPEN_ARCHIVE;
    }
    uint32_t result = readArchiveHeader();
    if (result == 0) result = readPackageHeaders();
    if (result == 0) result = readFileHeaders();
    if (result != 0) close();
    return result;
}

uint32_t VXArchive::close() {
    _close(archiveHandle);
    archiveHandle = 0;
    return 0;
}

// Accepts revisions 3 and 4. It counts on the search leaving the file position directly behind the
// header, where revision 3 has its script and revision 4 its extension.
uint32_t VXArchive::readArchiveHeader() {
    uint32_t offset = 0;
    uint32_t result = VXFindArchiveHeader(archiveHandle, &archiveHeader, &offset);
    if (result != 0) return result;
    uint16_t revision = archiveHeader.revision;
    if (revision <= 2) return SFXERR_ARCHIVE_TOO_OLD;
    if (revision >= 5) return SFXERR_ARCHIVE_TOO_NEW;
    if (revision == 4) {
        memset(&headerExt, 0, sizeof headerExt);
        if (VXReadFull(archiveHandle, &headerExt, sizeof headerExt) < 0) return SFXERR_NO_ARCHIVE;
        // Counted from archiveOffset and not from the header just found, which may be a copy
        // elsewhere in the file. With archiveOffset 1000 the script is sought at 1000 plus the
        // header size plus extSize, so an extension longer than VXArchiveHeaderExt is skipped
        // whole.
        uint32_t next = headerExt.extSize + headerExt.archiveOffset + VX_ARCHIVE_HEADER_SIZE;
        VXSeekTo(archiveHandle, next); // an unreachable position shows in the reads that follow
    }
    result = readScript();
    if (result == 0) result = readExtendedData();
    return result;
}

// Must run before readExtendedData, whose bytes follow the compressed script. With scriptCompSize
// 0 nothing is read and script stays as it was.
uint32_t VXArchive::readScript() {
    unsigned compSize = archiveHeader.scriptCompSize;
    if (compSize == 0) return 0;
    unsigned size = archiveHeader.scriptSize;
    char *input = static_cast<char *>(calloc(compSize, 1));
    free(script);
    // The extra byte shows when there is more data than announced. For scriptSize 10 the room is
    // 11: a stream of 11 bytes gives scriptLength 11, one of 12 bytes runs out of room and fails.
    script = static_cast<char *>(calloc(size + 1, 1));
    if (!input || !script) {
        free(input);
        return SFXERR_NO_MEMORY;
    }
    uint32_t result = SFXERR_NO_ARCHIVE;
    scriptLength = 0;
    if (VXReadFull(archiveHandle, input, compSize) > 0)
        result = DecompressScript(input, compSize, script, size + 1, &scriptLength);
    free(input);
    // Overwrites the surplus byte when the data decoded to size + 1, so the text ends at
    // scriptSize either way.
    if (result == 0) script[size] = '\0';
    return result;
}

uint32_t VXArchive::readExtendedData() {
    // The field is signed; zero and negative values both mean that there are no extended data.
    int32_t size = archiveHeader.extendedSize;
    if (size <= 0) return 0;
    free(extendedData);
    extendedData = static_cast<char *>(calloc(size_t(size), 1));
    if (!extendedData) return SFXERR_NO_MEMORY;
    return VXReadFull(archiveHandle, extendedData, (unsigned long)size) > 0 ? 0u : uint32_t(SFXERR_NO_ARCHIVE);
}

// Reads the headers one after the other without seeking, so it has to follow readArchiveHeader
// directly. Headers read before a failure remain in packageList.
uint32_t VXArchive::readPackageHeaders() {
    int count = archiveHeader.packageCount;
    if (count < 0) return SFXERR_BAD_HEADER;
    for (int i = 0; i < count; i++) {
        VXPackHeader *header = static_cast<VXPackHeader *>(calloc(1, sizeof(VXPackHeader)));
        if (!header) return SFXERR_NO_MEMORY;
        if (VXReadFull(archiveHandle, header, sizeof *header) <= 0) {
            free(header);
            return SFXERR_HEADER_READ;
        }
        VXPackHeaderLI *item = new (std::nothrow) VXPackHeaderLI(header);
        if (!item) {
            free(header);
            return SFXERR_NO_MEMORY;
        }
        // From here the item answers for the header block, so a failed Append deletes the item
        // alone.
        if (!packageList.Append(item)) {
            delete item;
            return SFXERR_NO_MEMORY;
        }
    }
    return 0;
}

uint32_t VXArchive::readFileHeaders() {
    long long fileLength = _filelength(archiveHandle);
    for (auto it = packageList.begin(); it != packageList.end(); ++it) {
        uint32_t result = readPackageFiles(it.item()->header, fileLength);
        if (result != 0) return result;
    }
    return 0;
}

uint32_t VXArchive::readPackageFiles(const VXPackHeader *package, long long fileLength) {
    if (package->fileCount < 1) return SFXERR_BAD_HEADER;
    long long pos = package->offset;
    for (int i = 0; i < package->fileCount; i++) {
        if (!VXSeekTo(archiveHandle, pos)) return SFXERR_SEEK;
        VXFileHeader header;
        memset(&header, 0, sizeof header);
        if (VXReadFull(archiveHandle, &header, sizeof header) <= 0) return SFXERR_HEADER_READ;
        size_t nameLength = FileNameLength(header);
        if (nameLength > sizeof header.name) return SFXERR_BAD_HEADER;
        // An entry must end inside the file; a wrapping compSize would otherwise loop the walk.
        long long next = pos + VX_FILE_HEADER_SIZE + (long long)header.compSize;
        if (next > fileLength) return SFXERR_BAD_HEADER;

        VXFile *file = static_cast<VXFile *>(calloc(1, sizeof(VXFile)));
        char *name = static_cast<char *>(malloc(nameLength + 1));
        if (!file || !name) {
            free(file);
            free(name);
            return SFXERR_NO_MEMORY;
        }
        memcpy(name, reinterpret_cast<const char *>(&header) + offsetof(VXFileHeader, name), nameLength);
        name[nameLength] = '\0';
        file->name = name;
        file->package = header.package;
        VXFileLI *item = new (std::nothrow) VXFileLI(file);
        if (!item) {
            free(name);
            free(file);
            return SFXERR_NO_MEMORY;
        }
        if (!fileList.Append(item)) {
            delete item;
            return SFXERR_NO_MEMORY;
        }
        pos = next;
    }
    return 0;
}
