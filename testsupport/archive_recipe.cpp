// Archive recipes written through the writer or laid out byte by byte, the layout read back,
// the bzip2 program helper and the bzip2 bomb.
#include "testsupport/archive_recipe.h"

#include "archive/checksum.h"
#include "archive/header_search.h"
#include "archive/methods.h"
#include "archive/writer.h"
#include "testsupport/sandbox.h"

#include <algorithm>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vxtest {

namespace {

// Copies the record's memory as it is, so T must be a plain struct whose layout is that of the
// file. Callers clear the record first, which leaves the fields they do not set as zeros.
template <class T> void Append(std::string &out, const T &record) {
    out.append(reinterpret_cast<const char *>(&record), sizeof record);
}

// Text longer than the field is cut, and text that fills it exactly leaves no terminating zero, so
// readers must bound their search by the field size.
void SetText(char *field, size_t size, const std::string &text) {
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(text.size(), size));
}

// Nothing is checked against the data, so a recipe can describe an entry whose header contradicts
// its bytes. A negative package or compSize means the fitting value: with compSize -1 and 10 bytes
// of data the header says 10.
std::string EntryBytes(const EntryRecipe &e, uint16_t packageNumber) {
    VXFileHeader h;
    memset(&h, 0, sizeof h);
    h.magic = e.magic;
    h.method = e.method;
    h.package = e.package < 0 ? packageNumber : uint16_t(e.package);
    h.size = e.size;
    h.compSize = e.compSize < 0 ? uint32_t(e.data.size()) : uint32_t(e.compSize);
    h.crc = e.crc;
    // A raw name is copied byte for byte, embedded zeros included, and takes precedence over name;
    // the rest of the field is still zero from the memset.
    if (!e.rawName.empty())
        memcpy(h.name, e.rawName.data(), std::min(e.rawName.size(), sizeof h.name));
    else
        SetText(h.name, sizeof h.name, e.name);
    h.time1 = e.time1;
    std::string out;
    Append(out, h);
    return out + e.data;
}

// Bits of a byte string, most significant first, as bzip2 packs them.
uint64_t ReadBits(const std::string &bytes, uint64_t at, int count) {
    uint64_t value = 0;
    // For at = 10 this reads byte 1 and shifts it right by 5, which gives the third bit from the
    // top.
    for (int i = 0; i < count; i++, at++) value = value << 1 | ((uint8_t(bytes[at >> 3]) >> (7 - (at & 7))) & 1);
    return value;
}

// Blocks of a bzip2 stream follow each other without byte alignment, so joining copies of one
// means shifting every bit.
struct BitWriter {
    std::string bytes;
    // Starting at 8 makes the first bit append a byte. New bytes are zero, so the unused bits of
    // the last one serve as padding.
    int used = 8; // bits used in the last byte
    void put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; i--) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            // Putting the value 5 in 3 bits into an empty writer sets 0x80 and 0x20: the byte is
            // 0xA0 and used is 3.
            if ((value >> i) & 1) bytes.back() = char(uint8_t(bytes.back()) | (0x80 >> used));
            used++;
        }
    }
};

// Both are 48 bits long; the first opens a block, the second the end of the stream, and either may
// start at any bit.
const uint64_t BLOCK_MAGIC = 0x314159265359ull, END_MAGIC = 0x177245385090ull;
// Runs of 255 zeros become 5 bytes in a block, which holds at most 899981 at level 9: this
// many runs fill one block and no more.
const uint64_t ZERO_RUNS_PER_BLOCK = 179996;
// 179996 runs take 899980 bytes in the block and stand for 45898980 zeros.
const uint64_t ZEROS_PER_BLOCK = ZERO_RUNS_PER_BLOCK * 255;

// The library's handles take OS/2 paths; with the default drive map C: is the host root.
int Create(const std::string &hostPath) {
    // An existing file is emptied. The handle can also read, which WriteSelfInstalling needs for
    // the stub it has just written.
    return _sopen(hostPath.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
}

// Returns false so that a caller can end with "result == VX_WRITE_OK || Fail(...)".
bool Fail(std::string *error, const std::string &what, VXWriteResult result) {
    *error = what + ": " + VXWriteResultText(result);
    return false;
}

// Here an entry's data is its plain content, which the library packs, whereas BuildArchive takes
// data as the bytes already packed. The first failure ends the loop and is returned.
VXWriteResult WriteEntries(VXArchiveWriter &writer, const PackageRecipe &package) {
    VXWriteResult result = writer.beginPackage(package.number, package.name.c_str());
    for (const EntryRecipe &file : package.files) {
        if (result != VX_WRITE_OK) break;
        VXWriterEntry entry;
        char *owned = nullptr;
        const VXMethod *method = VXFindMethod(file.method);
        result = method ? VXPrepareEntryAs(*method, file.data.data(), file.data.size(), 9, &entry, &owned)
                        : VX_WRITE_BAD_ARGUMENT;
        entry.name = file.name.c_str();
        if (result == VX_WRITE_OK) result = writer.addEntry(entry);
        // Released only after addEntry, as the entry may refer to this buffer; it is still null
        // when the method is unknown, which free accepts.
        free(owned);
    }
    return result;
}

// The offset is compared first because the subtraction is unsigned and would wrap for an offset
// behind the end. Copying also spares the record any alignment demands.
template <typename T> bool RecordAt(const std::string &bytes, uint64_t offset, T *record) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof *record) return false;
    memcpy(record, bytes.data() + offset, sizeof *record);
    return true;
}

} // namespace

// Compresses one full block of zeros and repeats its bits, so a huge output needs neither the
// memory nor the time of compressing it. On failure the result is empty and decoded is left alone.
std::string Bzip2OfZeros(uint64_t atLeast, uint64_t *decoded) {
    std::string zeros(ZEROS_PER_BLOCK, '\0');
    char *packed = nullptr;
    uint32_t packedSize = 0;
    if (VXCompressBzip2(zeros.data(), zeros.size(), 9, &packed, &packedSize) != VX_WRITE_OK) return "";
    std::string one(packed, packedSize);
    free(packed);
    // "BZh9", the block (magic, checksum, ...), the end magic, the stream checksum, padding.
    uint64_t bits = uint64_t(one.size()) * 8, end = 0;
    // The end magic and the checksum take 80 bits and the padding at most 7, so the magic starts
    // 80 to 87 bits before the end; these eight places are tried.
    for (uint64_t at = bits - 80; at + 88 > bits && end == 0; at--)
        if (ReadBits(one, at, 48) == END_MAGIC) end = at;
    if (ReadBits(one, 32, 48) != BLOCK_MAGIC || end == 0) return "";
    // The block's checksum follows the 32-bit stream header and the 48-bit block magic, hence bit
    // 80.
    uint32_t blockCrc = uint32_t(ReadBits(one, 80, 32)), streamCrc = 0;
    // Rounded up to whole blocks: 50000000 asked for gives 2 blocks, which decode to 91797960
    // zeros.
    uint64_t blocks = (atLeast + ZEROS_PER_BLOCK - 1) / ZEROS_PER_BLOCK;
    BitWriter out;
    out.put(ReadBits(one, 0, 32), 32);
    for (uint64_t b = 0; b < blocks; b++) {
        // Copies the block from its magic up to the end magic, 32 bits at a time with a shorter
        // last piece.
        for (uint64_t at = 32; at < end; at += 32) {
            int count = int(std::min<uint64_t>(32, end - at));
            out.put(ReadBits(one, at, count), count);
        }
        // The stream checksum is rotated left by one bit before each block's checksum is mixed in,
        // so it depends on the number of blocks even though they are all alike.
        streamCrc = (streamCrc << 1 | streamCrc >> 31) ^ blockCrc;
    }
    out.put(END_MAGIC, 48);
    out.put(streamCrc, 32);
    *decoded = blocks * ZEROS_PER_BLOCK;
    return out.bytes;
}

EntryRecipe ZeroBombEntry(const std::string &name, uint32_t size, uint64_t atLeast, uint64_t *decoded) {
    EntryRecipe e;
    e.name = name;
    e.method = VX_METHOD_BZIP2;
    e.data = Bzip2OfZeros(atLeast, decoded);
    e.size = size;
    std::string declared(size, '\0');
    // The checksum is that of the declared number of zeros, so the first size bytes decoded match
    // it and the surplus behind them is what gives the entry away.
    e.crc = VXChecksum(declared.data(), declared.size());
    return e;
}

std::string BuildArchive(const ArchiveRecipe &recipe) {
    const uint32_t base = uint32_t(recipe.stub.size());
    // A ready-made compressed script wins over the plain one, which allows bytes that are no valid
    // bzip2 stream.
    std::string script = recipe.scriptComp;
    if (script.empty() && !recipe.script.empty()) script = Bzip2Program(recipe.script, 9);

    VXArchiveHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, VX_ARCHIVE_MAGIC, 4);
    h.revision = recipe.revision;
    SetText(h.defaultPath, sizeof h.defaultPath, recipe.defaultPath);
    SetText(h.creatorName, sizeof h.creatorName, "archive_builder");
    // -100000 stands for the real count. It lies outside the 16-bit range, so every value the
    // field can hold, negative ones too, remains available to a recipe; INT32_MIN plays this part
    // for extendedSize.
    h.packageCount = int16_t(recipe.packageCount == -100000 ? int(recipe.packages.size()) : recipe.packageCount);
    h.scriptSize = uint16_t(recipe.scriptSize < 0 ? recipe.script.size() : size_t(recipe.scriptSize));
    h.scriptCompSize = uint16_t(script.size());
    h.extendedSize = recipe.extendedSize == INT32_MIN ? int32_t(recipe.extended.size()) : recipe.extendedSize;

    std::string out = recipe.stub;
    Append(out, h);
    // With writeExt off, the header still says revision 4 but the extension is left out.
    if (recipe.revision == 4 && recipe.writeExt) {
        VXArchiveHeaderExt ext;
        memset(&ext, 0, sizeof ext);
        ext.extSize = VX_HEADER_EXT_SIZE;
        ext.archiveOffset = base;
        Append(out, ext);
    }
    out += script + recipe.extended;

    // Entries go behind the package headers, package after package.
    size_t entriesStart = out.size() + recipe.packages.size() * VX_PACK_HEADER_SIZE;
    // Entries and package headers grow side by side in one pass. Package headers have a fixed
    // size, so entriesStart is known beforehand and entries.size() tells where the next package
    // begins.
    std::string entries;
    std::string packs;
    for (const PackageRecipe &p : recipe.packages) {
        VXPackHeader ph;
        memset(&ph, 0, sizeof ph);
        ph.number = p.number;
        ph.fileCount = int16_t(p.fileCount == -100000 ? int(p.files.size()) : p.fileCount);
        // Offsets count from the start of the file, stub included, because out begins with the
        // stub.
        ph.offset = int32_t(p.offset >= 0 ? p.offset : int64_t(entriesStart + entries.size()));
        SetText(ph.name, sizeof ph.name, p.name);
        for (const EntryRecipe &e : p.files) {
            ph.size += e.size;
            // Sums the real data sizes, not an entry's compSize override, while the line above
            // sums the declared sizes.
            ph.compSize += uint32_t(e.data.size());
            entries += EntryBytes(e, p.number);
        }
        Append(packs, ph);
    }
    return out + packs + entries;
}

bool HaveBzip2Program() { return access("/usr/bin/bzip2", X_OK) == 0; }

std::string Bzip2Program(const std::string &data, int level) {
    // An empty result means that the program is missing or failed; even empty input compresses to
    // a stream that is not empty.
    if (!HaveBzip2Program()) return "";
    RunResult r = Run({"/usr/bin/bzip2", "-c", "-" + std::to_string(level)}, {}, {}, "", data);
    return r.exitCode == 0 ? r.out : "";
}

EntryRecipe StoredEntry(const std::string &name, const std::string &data) {
    EntryRecipe e;
    e.name = name;
    e.data = data;
    e.size = uint32_t(data.size());
    e.crc = VXChecksum(data.data(), data.size());
    return e;
}

EntryRecipe Bzip2Entry(const std::string &name, const std::string &data, int level) {
    EntryRecipe e = StoredEntry(name, data);
    // Size and checksum stay those of the plain data, as StoredEntry set them; just the method and
    // the bytes change.
    e.method = VX_METHOD_BZIP2;
    e.data = Bzip2Program(data, level);
    return e;
}

bool WriteArchive(const std::string &hostPath, const ArchiveRecipe &recipe, std::string *error) {
    int handle = Create(hostPath);
    if (handle < 0) {
        *error = "cannot create " + hostPath;
        return false;
    }
    // The options point into the recipe, with null for an empty part, so the recipe must outlive
    // the writer's work. The stub and the overrides of counts and sizes are not used on this path.
    VXWriterOptions options;
    options.revision = recipe.revision;
    options.defaultPath = recipe.defaultPath.empty() ? nullptr : recipe.defaultPath.c_str();
    options.script = recipe.script.empty() ? nullptr : recipe.script.data();
    options.scriptSize = uint32_t(recipe.script.size());
    options.extendedData = recipe.extended.empty() ? nullptr : recipe.extended.data();
    options.extendedSize = uint32_t(recipe.extended.size());
    VXArchiveWriter writer;
    // The writer is told the number of packages before the first one; each later step runs only
    // while the result is still good, so the first error is the one reported.
    VXWriteResult result = writer.begin(handle, options, int(recipe.packages.size()));
    for (const PackageRecipe &package : recipe.packages)
        if (result == VX_WRITE_OK) result = WriteEntries(writer, package);
    if (result == VX_WRITE_OK) result = writer.finish();
    _close(handle);
    return result == VX_WRITE_OK || Fail(error, hostPath, result);
}

bool WriteSelfInstalling(const std::string &stub, const std::string &archivePath, const std::string &outPath,
                         std::string *error) {
    // The library joins open files, so the stub has to be put into one of its own beside the
    // output for the time of the call.
    std::string stubPath = outPath + ".stub";
    int stubHandle = Create(stubPath);
    if (stubHandle < 0 || _write(stubHandle, stub.data(), stub.size()) != long(stub.size())) {
        *error = "cannot write " + stubPath;
        return false;
    }
    // Writing left the position at the end of the stub.
    _lseek(stubHandle, 0, _SEEK_SET);
    int archiveHandle = _sopen(archivePath.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    int outHandle = Create(outPath);
    // Stays in place when either file fails to open, which then counts as an I/O error.
    VXWriteResult result = VX_WRITE_IO_ERROR;
    if (archiveHandle >= 0 && outHandle >= 0) result = VXWriteSelfInstalling(stubHandle, archiveHandle, outHandle);
    _close(stubHandle);
    if (archiveHandle >= 0) _close(archiveHandle);
    if (outHandle >= 0) _close(outHandle);
    unlink(stubPath.c_str());
    return result == VX_WRITE_OK || Fail(error, outPath, result);
}

bool ReadLayout(const std::string &hostPath, ArchiveLayout *layout) {
    std::string bytes = ReadFile(hostPath); // empty when missing: no header below
    *layout = ArchiveLayout();
    layout->length = bytes.size();
    VXArchiveHeader header;
    // Files below 572 bytes are tried at the start instead of at the probe position.
    uint64_t at = bytes.size() >= 572 ? VXProbePosition(bytes.size()) : 0;
    if (!RecordAt(bytes, at, &header) || !VXHasArchiveMagic(header.magic)) {
        // Failing that, the first place where the magic bytes occur is taken for the header, even
        // inside a stub.
        size_t found = bytes.find(std::string(reinterpret_cast<const char *>(VX_ARCHIVE_MAGIC), 4));
        if (found == std::string::npos || !RecordAt(bytes, found, &header)) return false;
        at = found;
    }
    layout->header = at;
    uint64_t pos = at + VX_ARCHIVE_HEADER_SIZE;
    if (header.revision == 4) {
        VXArchiveHeaderExt ext;
        if (!RecordAt(bytes, pos, &ext)) return false;
        // The position is counted anew from the offset recorded in the extension, not from where
        // the header was found, so the two must agree for the rest to be read rightly.
        pos = uint64_t(ext.archiveOffset) + VX_ARCHIVE_HEADER_SIZE + ext.extSize;
    }
    layout->revision = header.revision;
    layout->scriptStart = pos;
    // A negative extended size counts as none.
    pos += header.scriptCompSize + uint64_t(header.extendedSize > 0 ? header.extendedSize : 0);
    layout->packageTable = pos;
    layout->packageCount = header.packageCount;
    for (int i = 0; i < header.packageCount; i++) {
        VXPackHeader package;
        if (!RecordAt(bytes, pos + uint64_t(i) * VX_PACK_HEADER_SIZE, &package)) return false;
        std::vector<EntryLayout> entries;
        uint64_t entryAt = uint64_t(package.offset);
        // Entries of a package lie back to back, so each header is found through the compSize of
        // the one before. Only headers must lie within the file; the last entry's data may be cut
        // short. On a failure, layout keeps what was read so far.
        for (int e = 0; e < package.fileCount; e++) {
            VXFileHeader file;
            if (!RecordAt(bytes, entryAt, &file)) return false;
            EntryLayout entry{entryAt, entryAt + VX_FILE_HEADER_SIZE, file.compSize,
                              std::string(file.name, strnlen(file.name, sizeof file.name))};
            entries.push_back(entry);
            entryAt = entry.data + file.compSize;
        }
        layout->packages.push_back(entries);
    }
    return true;
}

} // namespace vxtest
