// Archive files through VXArchiveWriter, and their layout read back from the bytes.
#include "make_archive.h"

#include "archive/header_search.h"
#include "archive/records.h"
#include "archive/writer.h"

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vxfault {
namespace {

// The library's handles take OS/2 paths; with the default drive map C: is the host root.
int Create(const std::string &hostPath) {
    // An existing file is emptied. The handle is readable as well as writable because
    // WriteSelfInstalling rewinds the stub's handle and passes it on as a source.
    return _sopen(hostPath.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
}

// Returns false in every case, so a caller can end with "result is OK, or Fail" and set the error
// text only on failure.
bool Fail(std::string *error, const std::string &what, uint32_t result) {
    *error = what + ": " + VXWriteResultText(result);
    return false;
}

// The first result that is not VX_WRITE_OK stops the work and is returned. If beginPackage fails,
// no file is prepared.
uint32_t WriteEntries(VXArchiveWriter &writer, const PackageSpec &package) {
    uint32_t result = writer.beginPackage(package.number, "package");
    for (const FileSpec &file : package.files) {
        if (result != VX_WRITE_OK) break;
        VXWriterEntry entry;
        char *owned = nullptr;
        result = VXPrepareEntry(file.data.data(), file.data.size(), file.compress, 9, &entry, &owned);
        // The name is set after VXPrepareEntry, which is given the whole entry to fill in. It
        // points into the FileSpec, which outlives the addEntry call.
        entry.name = file.name.c_str();
        if (result == VX_WRITE_OK) result = writer.addEntry(entry);
        // Released only after addEntry, because the entry may point into this buffer. It stays
        // null when VXPrepareEntry hands none back, and free accepts null.
        free(owned);
    }
    return result;
}

bool ReadBytes(const std::string &path, std::string *bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes->clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes->append(buffer, size_t(n));
    ::close(fd);
    // The loop ends with 0 at the end of the file and with -1 on an error. In the error case bytes
    // keeps what was read so far.
    return n == 0;
}

// Copies a record out of the bytes, since a record may start at an offset that does not suit its
// alignment. The first test keeps the subtraction from wrapping, and subtracting avoids an
// overflow of offset plus size. With 600 bytes, a 285-byte record at 400 is refused because only
// 200 remain.
template <typename T> bool RecordAt(const std::string &bytes, uint64_t offset, T *record) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof *record) return false;
    memcpy(record, bytes.data() + offset, sizeof *record);
    return true;
}

} // namespace

bool WriteArchive(const std::string &hostPath, const ArchiveSpec &recipe, std::string *error) {
    int handle = Create(hostPath);
    if (handle < 0) {
        *error = "cannot create " + hostPath;
        return false;
    }
    VXWriterOptions options;
    options.revision = recipe.revision;
    // Empty fields become null pointers, which stand for "none". The others point into recipe, so
    // it must stay unchanged until the writer has finished.
    options.defaultPath = recipe.defaultPath.empty() ? nullptr : recipe.defaultPath.c_str();
    options.script = recipe.script.empty() ? nullptr : recipe.script.data();
    options.scriptSize = uint32_t(recipe.script.size());
    options.extendedData = recipe.extended.empty() ? nullptr : recipe.extended.data();
    options.extendedSize = uint32_t(recipe.extended.size());
    VXArchiveWriter writer;
    // The writer learns the number of packages before the first one comes. After any failure the
    // remaining packages and finish() are skipped, but the handle is still closed.
    uint32_t result = writer.begin(handle, options, int(recipe.packages.size()));
    for (const PackageSpec &package : recipe.packages)
        if (result == VX_WRITE_OK) result = WriteEntries(writer, package);
    if (result == VX_WRITE_OK) result = writer.finish();
    _close(handle);
    return result == VX_WRITE_OK || Fail(error, hostPath, result);
}

bool WriteSelfInstalling(const std::string &stub, const std::string &archivePath, const std::string &outPath,
                         std::string *error) {
    // The stub arrives as bytes while VXWriteSelfInstalling takes handles, so it goes through a
    // file next to the output.
    std::string stubPath = outPath + ".stub";
    int stubHandle = Create(stubPath);
    if (stubHandle < 0 || _write(stubHandle, stub.data(), stub.size()) != long(stub.size())) {
        *error = "cannot write " + stubPath;
        return false;
    }
    // The write left the position behind the last stub byte.
    _lseek(stubHandle, 0, _SEEK_SET);
    int archiveHandle = _sopen(archivePath.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    int outHandle = Create(outPath);
    // A failed open counts as an I/O error and takes the same way out as a failed copy, so the
    // handles that did open are closed and the stub file is removed.
    uint32_t result = archiveHandle < 0 || outHandle < 0 ? uint32_t(VX_WRITE_IO_ERROR)
                                                         : VXWriteSelfInstalling(stubHandle, archiveHandle, outHandle);
    _close(stubHandle);
    if (archiveHandle >= 0) _close(archiveHandle);
    if (outHandle >= 0) _close(outHandle);
    unlink(stubPath.c_str());
    return result == VX_WRITE_OK || Fail(error, outPath, result);
}

bool ReadLayout(const std::string &hostPath, ArchiveLayout *layout) {
    std::string bytes;
    if (!ReadBytes(hostPath, &bytes)) return false;
    *layout = ArchiveLayout();
    layout->length = bytes.size();
    VXArchiveHeader header;
    // A file shorter than 572 bytes is tried at offset 0, a longer one at the probe position. If
    // no header is there, the first occurrence of the magic in the file decides.
    uint64_t at = bytes.size() >= 572 ? VXProbePosition(bytes.size()) : 0;
    if (!RecordAt(bytes, at, &header) || !VXHasArchiveMagic(header.magic)) {
        size_t found = bytes.find(std::string(reinterpret_cast<const char *>(VX_ARCHIVE_MAGIC), 4));
        if (found == std::string::npos || !RecordAt(bytes, found, &header)) return false;
        at = found;
    }
    layout->header = at;
    uint64_t pos = at + VX_ARCHIVE_HEADER_SIZE;
    // From revision 4 on the extension says where the archive begins. Counting from archiveOffset
    // and not from at gives the right script position even when the header found is a copy
    // elsewhere in the file.
    if (header.revision == 4) {
        VXArchiveHeaderExt ext;
        if (!RecordAt(bytes, pos, &ext)) return false;
        pos = uint64_t(ext.archiveOffset) + VX_ARCHIVE_HEADER_SIZE + ext.extSize;
    }
    layout->revision = header.revision;
    layout->scriptStart = pos;
    layout->hasScript = header.scriptCompSize != 0;
    // Script, extended data and package table follow one another. An extendedSize of zero or less
    // adds nothing.
    pos += header.scriptCompSize + uint64_t(header.extendedSize > 0 ? header.extendedSize : 0);
    layout->packageTable = pos;
    layout->packageCount = header.packageCount;
    for (int i = 0; i < header.packageCount; i++) {
        VXPackHeader package;
        if (!RecordAt(bytes, pos + uint64_t(i) * VX_PACK_HEADER_SIZE, &package)) return false;
        layout->numbers.push_back(package.number);
        std::vector<EntryLayout> entries;
        uint64_t entryAt = uint64_t(package.offset);
        // Entries are chained by size: a header at 1000 with compSize 50 has its data at 1285 and
        // the next header at 1335. The sums are 64-bit, so a huge compSize leads past the end,
        // where RecordAt refuses it.
        for (int e = 0; e < package.fileCount; e++) {
            VXFileHeader file;
            if (!RecordAt(bytes, entryAt, &file)) return false;
            EntryLayout entry{entryAt, entryAt + VX_FILE_HEADER_SIZE, file.compSize,
                              std::string(file.name, strnlen(file.name, sizeof file.name))};
            entries.push_back(entry);
            entryAt = entry.data + file.compSize;
        }
        // Added together with the number above, so packages[i] belongs to numbers[i].
        layout->packages.push_back(entries);
    }
    return true;
}

std::string LxExecutable(const std::string &description, bool mz, uint32_t nameTableOffset) {
    const size_t lxAt = mz ? 0x80 : 0;
    std::string bytes(lxAt + 196, '\0');
    auto putLe32 = [&bytes](size_t at, uint32_t value) {
        // Lowest byte first on any host: 324, or 0x144, becomes 44 01 00 00.
        for (int i = 0; i < 4; i++) bytes[at + i] = char(value >> (8 * i));
    };
    if (mz) {
        bytes[0] = 'M', bytes[1] = 'Z', bytes[0x18] = 0x40;
        putLe32(0x3C, uint32_t(lxAt));
    }
    bytes[lxAt] = 'L', bytes[lxAt + 1] = 'X';
    // Must come before the appends below, while the size is still the end of the LX header: 324
    // with a DOS header, 196 without. The value counts from the start of the file, not from the LX
    // header.
    putLe32(lxAt + 0x88, nameTableOffset ? nameTableOffset : uint32_t(bytes.size()));
    // The length takes one byte, so a description can have at most 255 characters.
    bytes += char(description.size());
    bytes += description;
    // The length is given because a string built from the literal alone would end at its first
    // zero and be empty.
    bytes += std::string("\x00\x00\x00", 3); // ordinal, end of table
    return bytes;
}

// The bytes depend on the seed and position only, so a shorter pattern is the beginning of a
// longer one with the same seed.
std::string Pattern(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        // About one byte in seven is noise. The others are a letter that changes every 64 bytes
        // and starts again at 'a' after 1664, which gives a compressor runs to work on.
        out[i] = char((x >> 16) % 7 == 0 ? (x >> 8) : 'a' + (i / 64) % 26);
    }
    return out;
}

} // namespace vxfault
