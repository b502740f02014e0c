// Byte-level archive builder for tests: every field can be set or damaged, so one table row
// describes one fixture. Also runs the bzip2 program for streams made outside our code.
#pragma once

#include "archive/records.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace vxtest {

struct EntrySpec {
    std::string name;
    std::string data;            // the bytes stored behind the header (already compressed for method 1)
    uint16_t method = 0;
    uint16_t magic = VX_FILE_MAGIC;
    int package = -1;            // -1: the package's number
    int64_t compSize = -1;       // -1: data.size()
    uint32_t size = 0;
    uint32_t crc = 0;
    uint32_t time1 = 0;          // its low byte stands behind the name field
    std::string rawName;         // when set: the 256 name bytes exactly (no NUL added)
};

struct PackageSpec {
    uint16_t number = 1;
    std::string name;
    std::vector<EntrySpec> files;
    int fileCount = -100000;     // default: files.size()
    int64_t offset = -1;         // default: where the files are put
};

struct ArchiveSpec {
    std::string stub;            // bytes in front of the header; offsets count them
    uint16_t revision = 3;
    std::string defaultPath;
    std::string script;          // compressed with the bzip2 program when scriptComp is empty
    std::string scriptComp;      // raw compressed script bytes
    int scriptSize = -1;         // default: script.size()
    std::string extended;
    int32_t extendedSize = INT32_MIN; // default: extended.size()
    int packageCount = -100000;  // default: packages.size()
    bool writeExt = true;        // revision 4: write the extension
    uint32_t extArchiveOffset = UINT32_MAX; // default: the header's own offset
    uint32_t extSize = VX_HEADER_EXT_SIZE;
    std::vector<PackageSpec> packages;
};

std::string BuildArchive(const ArchiveSpec &recipe);

// The bzip2 program's output for data at level (1..9); empty when the program is missing.
std::string Bzip2Program(const std::string &data, int level);
bool HaveBzip2Program();

// An entry recipe whose data are data compressed by the bzip2 program (method 1), with size and crc.
EntrySpec Bzip2Entry(const std::string &name, const std::string &data, int level = 9);
EntrySpec StoredEntry(const std::string &name, const std::string &data);

std::string PatternData(size_t size, uint32_t seed); // deterministic, compressible a little

// One bzip2 stream of zero bytes, at least atLeast of them (*decoded: how many exactly), a few
// hundred bytes long for a gigabyte: a bzip2 bomb. Made in well under a second by compressing
// one block's worth and repeating that block's bits.
std::string Bzip2OfZeros(uint64_t atLeast, uint64_t *decoded);
// A bzip2 entry whose data decode to at least atLeast zero bytes but that declares size.
EntrySpec ZeroBombEntry(const std::string &name, uint32_t size, uint64_t atLeast, uint64_t *decoded);

} // namespace vxtest
