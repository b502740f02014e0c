// VXArchive extraction: one package's entries, read again from the archive, written to disk.
#include "archive/vxarchive.h"

#include "archive/checksum.h"
#include "archive/entry_name.h"
#include "archive/file_read.h"
#include "archive/methods.h"
#include "support/errors.h"

#include <io.h>
#include <stddef.h>
#include <string.h>

namespace {

const size_t OUTPUT_PATH_SIZE = 256; // 255 bytes of path and the NUL

// prefix directly followed by the entry's name; false when that does not fit the buffer.
bool BuildOutputPath(const char *prefix, const VXFileHeader &header, char *path) {
    const char *name = reinterpret_cast<const char *>(&header) + offsetof(VXFileHeader, name);
    size_t prefixLength = strlen(prefix);
    const void *nul = memchr(name, 0, sizeof header.name);
    size_t nameLength = nul ? size_t(static_cast<const char *>(nul) - name) : sizeof header.name;
    if (prefixLength + nameLength >= OUTPUT_PATH_SIZE) return false;
    memcpy(path, prefix, prefixLength);
    memcpy(path + prefixLength, name, nameLength);
    path[prefixLength + nameLength] = '\0';
    return true;
}

// The header's defaultPath field up to its NUL (the field need not hold one).
struct DefaultPath {
    explicit DefaultPath(const VXArchiveHeader &header) {
        memcpy(text, header.defaultPath, sizeof header.defaultPath);
        text[sizeof header.defaultPath] = '\0';
    }
    char text[sizeof(VXArchiveHeader::defaultPath) + 1];
};

// The output path, or why the entry is not created.
VXEntryOutcome PrepareOutput(const char *defaultPath, const char *prefix, const VXFileHeader &header, char *path) {
    path[0] = '\0';
    if (!BuildOutputPath(prefix, header, path)) return VX_ENTRY_PATH_TOO_LONG;
    if (!VXEntryPathIsSafe(defaultPath, path + strlen(prefix))) return VX_ENTRY_UNSAFE_NAME;
    return VX_ENTRY_WRITTEN;
}

// False when the caller wants no more entries.
bool Report(VXEntryReportFn report, void *context, const VXEntryReport &entry) {
    return report ? report(context, &entry) : true;
}

// This extraction is the stub's: it stops at a method the stub may not unpack as at an unknown one.
bool StubUnpacks(const VXFileHeader &header) {
    const VXMethod *method = VXFindMethod(header.method);
    return method && method->stubUnpacks;
}

// The outcome of an entry whose data went through VXDecodeEntry: a bad method is reported as
// such, with no copy result.
void Decoded(VXEntryReport *entry, VXCopyResult result) {
    if (result == VX_COPY_BAD_METHOD) {
        entry->outcome = VX_ENTRY_BAD_METHOD;
        return;
    }
    entry->copyResult = result;
    if (result != VX_COPY_OK) entry->outcome = VX_ENTRY_COPY_FAILED;
}

// A sink that counts and checksums what the data decode to.
struct Measure {
    uint64_t size = 0;
    uint32_t crc = VX_CHECKSUM_START;
};

long MeasureWrite(void *context, const void *data, unsigned long size) {
    Measure *measure = static_cast<Measure *>(context);
    measure->size += size;
    measure->crc = VXChecksumUpdate(measure->crc, data, size);
    return long(size);
}

// A sink that passes bytes on to another and counts and checksums what that one took: what
// reached the output file, for the caller to hold against the header.
struct Checked {
    VXSink inner;
    Measure measure;
};

long CheckedWrite(void *context, const void *data, unsigned long size) {
    Checked *checked = static_cast<Checked *>(context);
    long taken = checked->inner.write(checked->inner.context, data, size);
    if (taken > 0) MeasureWrite(&checked->measure, data, (unsigned long)taken);
    return taken;
}

} // namespace

const VXPackHeader *VXArchive::findPackage(uint16_t number) {
    for (auto it = packageList.begin(); it != packageList.end(); ++it) {
        const VXPackHeader *header = it.item()->header;
        if (header && header->number == number) return header;
    }
    return nullptr;
}

uint32_t VXArchive::extractPackage(uint16_t number, VXEntryReportFn report, void *context) {
    const VXPackHeader *package = findPackage(number);
    if (!package) return SFXERR_NO_PACKAGE;
    DefaultPath prefix(archiveHeader);
    return extractPackageTo(package, prefix.text, report, context);
}

uint32_t VXArchive::extractPackageTo(const VXPackHeader *package, const char *prefix, VXEntryReportFn report,
                                     void *context) {
    DefaultPath defaultPath(archiveHeader);
    VXEntryIterator it = entries(package);
    while (it.next()) {
        char path[OUTPUT_PATH_SIZE];
        VXEntryReport entry = {&it.header(), path, PrepareOutput(defaultPath.text, prefix, it.header(), path),
                               VX_COPY_OK, 0, 0};
        if (entry.outcome == VX_ENTRY_WRITTEN) {
            outputHandle = _sopen(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
            if (outputHandle == -1) {
                entry.outcome = VX_ENTRY_NOT_CREATED;
                if (VXErrnoMeansDiskFull()) entry.copyResult = VX_COPY_DISK_FULL;
            }
        }
        if (entry.outcome == VX_ENTRY_WRITTEN) {
            Checked checked = {VXHandleSink(&outputHandle), Measure()};
            VXCopyResult result = StubUnpacks(it.header()) ? it.decode(VXSink{CheckedWrite, &checked}) : VX_COPY_BAD_METHOD;
            _close(outputHandle); // a bad method's file stays on disk, empty
            Decoded(&entry, result);
            entry.producedSize = checked.measure.size;
            entry.producedCrc = checked.measure.crc;
            if (entry.outcome == VX_ENTRY_BAD_METHOD) {
                Report(report, context, entry);
                return SFXERR_METHOD;
            }
        }
        if (!Report(report, context, entry)) return 0;
    }
    return it.result();
}

VXCopyResult VXArchive::decodeEntryAt(long dataOffset, const VXFileHeader &header, VXSink sink) {
    if (!VXMethodIsKnown(header.method)) return VX_COPY_BAD_METHOD;
    if (dataOffset < 0 || !VXSeekTo(archiveHandle, dataOffset)) return VX_COPY_READ_ERROR;
    return VXDecodeEntry(archiveHandle, header, sink);
}
