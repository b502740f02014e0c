// The archive writer (for the tools and tests; the stub only reads): revision 3 or 4 archives
// written to a runtime file handle, and self-installing files (a stub with an archive behind it).
#pragma once

#include "archive/progress.h"
#include "archive/records.h"

#include <stddef.h>
#include <stdint.h>

// Why writing failed; 0 is success. A type of its own, as VXCopyResult is (entry_copy.h): it
// converts to no other code.
enum class VXWriteResult : uint32_t {};
constexpr VXWriteResult VX_WRITE_OK{0};
constexpr VXWriteResult VX_WRITE_NO_MEMORY{1};
constexpr VXWriteResult VX_WRITE_IO_ERROR{2};      // a write, seek or read of a handle failed
constexpr VXWriteResult VX_WRITE_BAD_ARGUMENT{3};  // a revision, count, name or text that the format cannot hold
constexpr VXWriteResult VX_WRITE_TOO_LARGE{4};     // an offset or size beyond the format's fields
constexpr VXWriteResult VX_WRITE_BZIP2{5};         // the compressor failed
constexpr VXWriteResult VX_WRITE_NOT_ARCHIVE{6};   // self-installing: the input is not a plain archive
constexpr VXWriteResult VX_WRITE_SEQUENCE{7};      // calls out of order (entry outside a package, package count)
constexpr VXWriteResult VX_WRITE_DISK_FULL{8};     // a write found no room on the device (or the quota used up)

const char *VXWriteResultText(VXWriteResult result);
// What a write of a handle that just failed gives, by errno: VX_WRITE_DISK_FULL or VX_WRITE_IO_ERROR.
VXWriteResult VXWriteFailure();

struct VXWriterOptions {
    uint16_t revision = 4;             // 3 or 4
    const char *defaultPath = nullptr; // null: empty
    const char *creator = nullptr;
    const char *vendor = nullptr;
    const char *web = nullptr;
    const void *script = nullptr;      // stored bzip2-compressed; null or size 0: no script
    uint32_t scriptSize = 0;           // at most 65535, compressed as well
    const void *extendedData = nullptr;
    uint32_t extendedSize = 0;         // 0: none
};

// One file entry whose data are already in the form of its method.
struct VXWriterEntry {
    const char *name = nullptr; // at most 255 bytes
    uint16_t method = VX_METHOD_STORED;
    uint32_t size = 0;          // uncompressed size
    uint32_t crc = 0;           // archive checksum of the uncompressed bytes
    uint32_t time = 0;          // seconds since 1970
    const void *data = nullptr;
    uint32_t compSize = 0;      // bytes at data
};

// Writes one archive at the handle's current position: begin, then for each package
// beginPackage and its entries, then finish, which fills in the package headers.
class VXArchiveWriter {
public:
    VXArchiveWriter();
    ~VXArchiveWriter();
    VXArchiveWriter(const VXArchiveWriter &) = delete;
    VXArchiveWriter &operator=(const VXArchiveWriter &) = delete;

    VXWriteResult begin(int handle, const VXWriterOptions &options, int packageCount);
    VXWriteResult beginPackage(uint16_t number, const char *name);
    VXWriteResult addEntry(const VXWriterEntry &entry);
    // An entry whose data are streamed, of any length: beginEntry writes the header of entry
    // (its data, sizes and checksum not yet), writeEntryData appends data, restartEntryData goes
    // back to the start of the data (to write them again, as stored), and endEntry fills in the
    // header once the data are through.
    VXWriteResult beginEntry(const VXWriterEntry &entry);
    VXWriteResult writeEntryData(const void *data, unsigned long size);
    // size bytes of data that the caller has written itself at position() through the handle
    // (with pwrite, from several threads) taken as the entry's next data: the handle's position
    // moves behind them.
    VXWriteResult takeEntryData(unsigned long size);
    VXWriteResult restartEntryData();
    VXWriteResult endEntry(uint16_t method, uint32_t size, uint32_t crc);
    VXWriteResult finish();

    // Where the next byte goes: the end of the archive after finish. Data written over again
    // by restartEntryData may leave bytes of the first try behind it.
    long long position() const { return position_; }
    // The handle written to.
    int handle() const { return handle_; }

private:
    VXWriteResult writeAll(const void *data, unsigned long size);
    // Writes over what was written at at, then goes on where the writing stood.
    VXWriteResult writeAt(long long at, const void *data, unsigned long size);

    int handle_;
    VXFileHeader entry_;     // the header of the entry being written, as written
    long long entryStart_;   // its file position
    VXPackHeader *packages_;
    int packageCount_;
    int packagesBegun_;
    long long packageTable_; // file position of the package headers
    long long position_;     // where the next byte goes
};

// bzip2 form of data at level 1..9 into a new malloc block (*out, released with free).
// progress (when not null) is advanced as each megabyte of input is compressed.
VXWriteResult VXCompressBzip2(const void *data, size_t size, int level, char **out, uint32_t *outSize,
                              const VXProgress *progress = nullptr);

struct VXMethod;

// Fills method, size, crc and data of entry for data in the form of method (archive/methods.h)
// at level; *owned receives a block to free afterwards (null when the entry points at data
// itself, as for a method of data as they are). VX_WRITE_BAD_ARGUMENT for a method that has no
// encoder. progress learns of every input byte once, as it is encoded or, when stored,
// checksummed.
VXWriteResult VXPrepareEntryAs(const VXMethod &method, const void *data, size_t size, int level, VXWriterEntry *entry,
                                    char **owned, const VXProgress *progress = nullptr);
// The same, stored or (compress) compressed with bzip2.
VXWriteResult VXPrepareEntry(const void *data, size_t size, bool compress, int level, VXWriterEntry *entry,
                        char **owned, const VXProgress *progress = nullptr);

// A self-installing file on outHandle: the stub's bytes, the plain archive of archiveHandle
// behind them as revision 4 with every offset moved, zero padding, and a revision-4 copy of
// the header with its extension at the probe position, which is then the end of the file.
VXWriteResult VXWriteSelfInstalling(int stubHandle, int archiveHandle, int outHandle);
