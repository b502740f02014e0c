// The archive writer: header, extension, script, extended data, package headers (filled in
// at the end) and the file entries.
#include "archive/writer.h"

#include "archive/checksum.h"
#include "archive/entry_copy.h"
#include "archive/file_read.h"
#include "archive/methods.h"

#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Writes an archive front to back through a runtime file handle. begin lays down the header,
// script, extended data and a zeroed table of package headers. beginPackage and the entry calls
// then append file data while they collect offsets, counts and sizes in packages_, and finish
// writes that table over the zeroes. position_ is the writer's own copy of the file position, and
// package offsets and compressed sizes are derived from it, so nothing else may move the handle
// unnoticed. Calls made out of order are answered with VX_WRITE_SEQUENCE.
const long long MAX_OFFSET = 0x7FFFFFFF; // package offsets are signed 32-bit

// Copies text into a NUL-ended field; false when it does not fit.
bool SetText(char *field, size_t fieldSize, const char *text) {
    // The terminating NUL is not copied, so the field must have been zeroed before. A 256-byte
    // field takes at most 255 bytes of text; null counts as empty text.
    if (!text) text = "";
    size_t length = strlen(text);
    if (length >= fieldSize) return false;
    memcpy(field, text, length);
    return true;
}

bool SetHeaderTexts(VXArchiveHeader &header, const VXWriterOptions &options) {
    return SetText(header.defaultPath, sizeof header.defaultPath, options.defaultPath) &&
           SetText(header.creatorName, sizeof header.creatorName, options.creator) &&
           SetText(header.vendorName, sizeof header.vendorName, options.vendor) &&
           SetText(header.webAddress, sizeof header.webAddress, options.web);
}

} // namespace

// A code without a case of its own falls through to the general text at the end, so the result is
// never null.
const char *VXWriteResultText(VXWriteResult result) {
    switch (result) {
    case VX_WRITE_OK: return "ok";
    case VX_WRITE_NO_MEMORY: return "out of memory";
    case VX_WRITE_IO_ERROR: return "input/output error";
    case VX_WRITE_BAD_ARGUMENT: return "a value the archive format cannot hold";
    case VX_WRITE_TOO_LARGE: return "archive too large for the format";
    case VX_WRITE_BZIP2: return "bzip2 compression failed";
    case VX_WRITE_NOT_ARCHIVE: return "not a plain archive (no header at offset 0, or revision not 3 or 4)";
    case VX_WRITE_SEQUENCE: return "archive written out of order";
    case VX_WRITE_DISK_FULL: return "no space left on device";
    }
    return "write failed";
}

VXWriteResult VXWriteFailure() { return VXErrnoMeansDiskFull() ? VX_WRITE_DISK_FULL : VX_WRITE_IO_ERROR; }

// Leaves name and time of the entry to the caller. The checksum is taken over the uncompressed
// bytes, whatever the method.
VXWriteResult VXPrepareEntryAs(const VXMethod &method, const void *data, size_t size, int level, VXWriterEntry *entry,
                               char **owned, const VXProgress *progress) {
    *owned = nullptr;
    // *owned is already null here, so a caller may free it after these early returns too.
    if (size > 0xFFFFFFFFu) return VX_WRITE_TOO_LARGE;
    if (!VXMethodCanEncode(method)) return VX_WRITE_BAD_ARGUMENT;
    entry->size = uint32_t(size);
    entry->crc = VXChecksum(data, size);
    entry->method = method.number;
    // Without an encoder function the entry borrows the caller's buffer, which must stay valid
    // until the entry has been written. Both sizes are then equal, and progress moves by the whole
    // size at once.
    if (!method.encode) {
        entry->data = data;
        entry->compSize = uint32_t(size);
        VXAdvance(progress, (unsigned long)size);
        return VX_WRITE_OK;
    }
    VXWriteResult result = method.encode(data, size, level, owned, &entry->compSize, progress);
    entry->data = *owned;
    return result;
}

VXWriteResult VXPrepareEntry(const void *data, size_t size, bool compress, int level, VXWriterEntry *entry,
                             char **owned, const VXProgress *progress) {
    const VXMethod *method = VXFindMethod(compress ? VX_METHOD_BZIP2 : VX_METHOD_STORED);
    return VXPrepareEntryAs(*method, data, size, level, entry, owned, progress);
}

VXArchiveWriter::VXArchiveWriter()
    : handle_(-1), entryStart_(-1), packages_(nullptr), packageCount_(0), packagesBegun_(0), packageTable_(0), position_(0) {}

// Frees the package table only: the handle stays open and belongs to the caller, and an archive
// without finish keeps its zeroed package headers.
VXArchiveWriter::~VXArchiveWriter() { free(packages_); }

// Appends at the handle's position and moves position_ only after a complete write; a short write
// counts as failure. The end may reach MAX_OFFSET but not pass it: at 0x7FFFFFF0, 15 bytes are
// accepted and 16 refused.
VXWriteResult VXArchiveWriter::writeAll(const void *data, unsigned long size) {
    if (size == 0) return VX_WRITE_OK;
    if (position_ + (long long)size > MAX_OFFSET) return VX_WRITE_TOO_LARGE;
    if (_write(handle_, data, size) != long(size)) return VXWriteFailure();
    position_ += size;
    return VX_WRITE_OK;
}

// position_ is set to the patched place for the time of the write, because writeAll checks its
// limit against it and advances it. Afterwards it gets the old end back, so patching a header does
// not change where the archive continues.
VXWriteResult VXArchiveWriter::writeAt(long long at, const void *data, unsigned long size) {
    long long end = position_;
    position_ = at;
    VXWriteResult result = VXSeekTo(handle_, at) ? writeAll(data, size) : VX_WRITE_IO_ERROR;
    if (result == VX_WRITE_OK && !VXSeekTo(handle_, end)) result = VX_WRITE_IO_ERROR;
    position_ = end;
    return result;
}

VXWriteResult VXArchiveWriter::begin(int handle, const VXWriterOptions &options, int packageCount) {
    if (options.revision != 3 && options.revision != 4) return VX_WRITE_BAD_ARGUMENT;
    // The header holds the count as a signed 16-bit number, hence 32767.
    if (packageCount < 0 || packageCount > 32767) return VX_WRITE_BAD_ARGUMENT;
    if (options.scriptSize > 0xFFFF || options.extendedSize > 0x7FFFFFFF) return VX_WRITE_TOO_LARGE;
    handle_ = handle;
    // The archive may start anywhere in the file. Behind a stub of 199000 bytes position_ starts
    // at 199000, and the package offsets count from the start of the file as well.
    position_ = _tell(handle);
    if (position_ < 0) return VX_WRITE_IO_ERROR;

    // Zeroed first because SetText relies on it, and because the script sizes stay 0 when there is
    // no script.
    VXArchiveHeader header;
    memset(&header, 0, sizeof header);
    memcpy(header.magic, VX_ARCHIVE_MAGIC, sizeof header.magic);
    header.revision = options.revision;
    if (!SetHeaderTexts(header, options)) return VX_WRITE_BAD_ARGUMENT;
    header.packageCount = int16_t(packageCount);
    header.extendedSize = int32_t(options.extendedSize);

    char *script = nullptr;
    uint32_t scriptCompSize = 0;
    if (options.script && options.scriptSize) {
        VXWriteResult result = VXCompressBzip2(options.script, options.scriptSize, 9, &script, &scriptCompSize);
        if (result != VX_WRITE_OK) return result;
        // Checked apart from the uncompressed size: data that do not compress come out of bzip2
        // slightly larger, so a script just below 65535 bytes can still exceed the 16-bit field.
        if (scriptCompSize > 0xFFFF) {
            free(script);
            return VX_WRITE_TOO_LARGE;
        }
        header.scriptSize = uint16_t(options.scriptSize);
        header.scriptCompSize = uint16_t(scriptCompSize);
    }

    VXArchiveHeaderExt ext;
    memset(&ext, 0, sizeof ext);
    ext.extSize = VX_HEADER_EXT_SIZE;
    ext.archiveOffset = uint32_t(position_);

    free(packages_);
    packageCount_ = packageCount;
    packagesBegun_ = 0;
    // One element more than needed, so that an archive of 0 packages does not ask for an empty
    // block. A null packages_ can then mean that there is no table.
    packages_ = static_cast<VXPackHeader *>(calloc(size_t(packageCount) + 1, sizeof(VXPackHeader)));
    // From here each step runs only if those before it succeeded, and every outcome passes the
    // free of script below.
    VXWriteResult result = packages_ ? VX_WRITE_OK : VX_WRITE_NO_MEMORY;
    if (result == VX_WRITE_OK) result = writeAll(&header, sizeof header);
    if (result == VX_WRITE_OK && options.revision == 4) result = writeAll(&ext, sizeof ext);
    if (result == VX_WRITE_OK) result = writeAll(script, scriptCompSize);
    if (result == VX_WRITE_OK) result = writeAll(options.extendedData, options.extendedSize);
    // Taken before the placeholder table is written: finish returns to this position.
    packageTable_ = position_;
    // The package headers, filled in by finish.
    if (result == VX_WRITE_OK) result = writeAll(packages_, unsigned(packageCount) * sizeof(VXPackHeader));
    free(script);
    return result;
}

// The package's offset is where its first entry header will go. A name that does not fit leaves
// packagesBegun_ as it was, so the same slot can be tried again.
VXWriteResult VXArchiveWriter::beginPackage(uint16_t number, const char *name) {
    if (!packages_ || packagesBegun_ >= packageCount_) return VX_WRITE_SEQUENCE;
    VXPackHeader &package = packages_[packagesBegun_];
    memset(&package, 0, sizeof package);
    if (!SetText(package.name, sizeof package.name, name)) return VX_WRITE_BAD_ARGUMENT;
    package.number = number;
    package.offset = int32_t(position_);
    packagesBegun_++;
    return VX_WRITE_OK;
}

// The header written first already has the final values, so endEntry normally finds nothing to
// rewrite and only updates the package totals.
VXWriteResult VXArchiveWriter::addEntry(const VXWriterEntry &entry) {
    VXWriteResult result = beginEntry(entry);
    if (result == VX_WRITE_OK) result = writeAll(entry.data, entry.compSize);
    if (result == VX_WRITE_OK) result = endEntry(entry.method, entry.size, entry.crc);
    return result;
}

VXWriteResult VXArchiveWriter::beginEntry(const VXWriterEntry &entry) {
    // No entry counts as open until its header is written. After a failure here, the data calls
    // and endEntry return VX_WRITE_SEQUENCE.
    entryStart_ = -1;
    if (packagesBegun_ == 0) return VX_WRITE_SEQUENCE;
    VXPackHeader &package = packages_[packagesBegun_ - 1];
    if (package.fileCount == 32767) return VX_WRITE_TOO_LARGE;
    VXFileHeader &header = entry_;
    memset(&header, 0, sizeof header);
    header.magic = VX_FILE_MAGIC;
    header.method = entry.method;
    header.package = package.number;
    header.size = entry.size;
    header.compSize = entry.compSize;
    header.crc = entry.crc;
    if (!SetText(header.name, sizeof header.name, entry.name)) return VX_WRITE_BAD_ARGUMENT;
    header.time1 = entry.time;
    header.time2 = entry.time;
    long long start = position_;
    VXWriteResult result = writeAll(&header, sizeof header);
    if (result == VX_WRITE_OK) entryStart_ = start;
    return result;
}

VXWriteResult VXArchiveWriter::writeEntryData(const void *data, unsigned long size) {
    if (entryStart_ < 0) return VX_WRITE_SEQUENCE;
    return writeAll(data, size);
}

// Applies the same limit as writeAll, but only the position moves, since the bytes are already in
// the file.
VXWriteResult VXArchiveWriter::takeEntryData(unsigned long size) {
    if (entryStart_ < 0) return VX_WRITE_SEQUENCE;
    if (position_ + (long long)size > MAX_OFFSET) return VX_WRITE_TOO_LARGE;
    position_ += size;
    return VXSeekTo(handle_, position_) ? VX_WRITE_OK : VX_WRITE_IO_ERROR;
}

VXWriteResult VXArchiveWriter::restartEntryData() {
    if (entryStart_ < 0) return VX_WRITE_SEQUENCE;
    // Goes back to just behind the entry header, which stays in place. The compressed size is
    // measured from there, so the abandoned data no longer count.
    position_ = entryStart_ + (long long)sizeof(VXFileHeader);
    return VXSeekTo(handle_, position_) ? VX_WRITE_OK : VX_WRITE_IO_ERROR;
}

VXWriteResult VXArchiveWriter::endEntry(uint16_t method, uint32_t size, uint32_t crc) {
    if (entryStart_ < 0) return VX_WRITE_SEQUENCE;
    VXPackHeader &package = packages_[packagesBegun_ - 1];
    // Measured, not passed in: with 500 bytes of data behind the header, position_ lies 500 past
    // the header's end and compSize is 500.
    uint32_t compSize = uint32_t(position_ - entryStart_ - (long long)sizeof(VXFileHeader));
    // A header written with other values than the data turned out to have is written again.
    if (entry_.method != method || entry_.size != size || entry_.compSize != compSize || entry_.crc != crc) {
        entry_.method = method;
        entry_.size = size;
        entry_.compSize = compSize;
        entry_.crc = crc;
        VXWriteResult result = writeAt(entryStart_, &entry_, sizeof entry_);
        if (result != VX_WRITE_OK) return result;
    }
    // Closing the entry keeps a second endEntry from counting it twice. The totals change only
    // once the header in the file is right.
    entryStart_ = -1;
    package.fileCount++;
    package.size += size;
    package.compSize += compSize;
    return VX_WRITE_OK;
}

// Needs exactly the number of packages announced to begin, each with at least one ended entry.
// position_ still marks the end of the archive afterwards.
VXWriteResult VXArchiveWriter::finish() {
    if (!packages_ || packagesBegun_ != packageCount_) return VX_WRITE_SEQUENCE;
    for (int i = 0; i < packageCount_; i++)
        if (packages_[i].fileCount < 1) return VX_WRITE_SEQUENCE;
    return writeAt(packageTable_, packages_, unsigned(packageCount_) * sizeof(VXPackHeader));
}
