// VXArchive: the archive reader. open finds the header, reads the script, the extended data and
// the package and file lists; extractPackage writes one package's files to disk.
#pragma once

#include "archive/entry_copy.h"
#include "archive/entry_iterator.h"
#include "archive/listitems.h"
#include "archive/records.h"
#include "support/classinfo.h"
#include "support/owneditemlist.h"

#include <stdint.h>

// What happened to one entry during extractPackageTo; a type of its own, as VXCopyResult is
// (entry_copy.h).
enum class VXEntryOutcome : uint32_t {};
constexpr VXEntryOutcome VX_ENTRY_WRITTEN{0};       // created and copied completely
constexpr VXEntryOutcome VX_ENTRY_UNSAFE_NAME{1};   // with the default path: absolute, ':' or ".." (VXEntryPathIsSafe)
constexpr VXEntryOutcome VX_ENTRY_PATH_TOO_LONG{2}; // prefix and name over 255 bytes: not created
constexpr VXEntryOutcome VX_ENTRY_NOT_CREATED{3};   // the output file cannot be created
constexpr VXEntryOutcome VX_ENTRY_COPY_FAILED{4};   // created, but the copy failed (see copyResult)
constexpr VXEntryOutcome VX_ENTRY_BAD_METHOD{5};    // a method not in the table, or (the stub) one it does not unpack

// One entry's outcome, for callers that report per entry (tools, the unpack worker).
struct VXEntryReport {
    const VXFileHeader *header; // the entry header as read
    const char *outputPath;     // where it is written; null when only decoded (vxa test)
    VXEntryOutcome outcome;
    VXCopyResult copyResult;    // of the copy, VX_COPY_OK when none ran; VX_COPY_DISK_FULL
                                // also when the file could not be created for a full disk
    uint64_t producedSize;      // bytes the data decoded to (at most size); extraction: those
                                // the output file took
    uint32_t producedCrc;       // their archive checksum (extraction does not compare it)
};
// Told about every entry once it is done with; false ends the walk after this entry (the
// call then returns 0: the caller asked for it).
typedef bool (*VXEntryReportFn)(void *context, const VXEntryReport *report);

class VXArchive : public BSRoot {
public:
    VXArchive();
    ~VXArchive() override;

    uint32_t open(const char *path);
    uint32_t close();
    // Extraction of the first package with this number at defaultPath, telling report (when
    // not null) about every entry.
    uint32_t extractPackage(uint16_t number, VXEntryReportFn report = nullptr, void *context = nullptr);

    // Extraction of one package header's entries under prefix (in place of defaultPath),
    // telling report about every entry. Whatever the prefix, an entry is refused when
    // defaultPath followed by its name, or its name alone, would leave the directory it is
    // written into (VXEntryPathIsSafe).
    uint32_t extractPackageTo(const VXPackHeader *package, const char *prefix, VXEntryReportFn report,
                              void *context);
    // The entries of one package header, read from the archive file as extraction reads them.
    VXEntryIterator entries(const VXPackHeader *package, VXSignature signature = VX_SIGNATURE_CHECKED) const {
        return VXEntryIterator(archiveHandle, package, signature);
    }
    // The data of an entry met earlier, which start at dataOffset, into sink (VXDecodeEntry):
    // VX_COPY_BAD_METHOD for a method it cannot decode (before any seek), VX_COPY_READ_ERROR
    // when that position cannot be reached.
    VXCopyResult decodeEntryAt(long dataOffset, const VXFileHeader &header, VXSink sink);
    // The first package header with this number, or null.
    const VXPackHeader *findPackage(uint16_t number);

    uint32_t readArchiveHeader();
    uint32_t readPackageHeaders();
    uint32_t readFileHeaders();

    VXArchiveHeader archiveHeader;
    VXArchiveHeaderExt headerExt;
    OwnedItemList<VXFileLI> fileList;
    OwnedItemList<VXPackHeaderLI> packageList;
    int archiveHandle;
    int outputHandle;
    char *script;               // scriptSize bytes and a NUL; zeros where the data ran short
    unsigned long scriptLength; // bytes the script's data decoded to (scriptSize + 1: more)
    char *extendedData;

private:
    uint32_t readScript();
    uint32_t readExtendedData();
    uint32_t readPackageFiles(const VXPackHeader *package, long long fileLength);
};
