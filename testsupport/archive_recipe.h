// Archives for tests, benchmarks and fuzz seeds from one recipe: written by the project's
// archive writer (WriteArchive), or laid out byte by byte with every field as the recipe says
// (BuildArchive), so that one table row describes one damaged fixture. Also the layout of an
// archive file (where each block lies), the bzip2 program's streams and a bzip2 bomb.
#pragma once

#include "archive/records.h"

#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

// One entry. WriteArchive: data are the content, which the writer makes into the form of the
// method (one of the method table, archive/methods.h, that has an encoder). BuildArchive: data
// are the bytes behind the header as they stand (already in the method's form), and the
// fields below are written as given; StoredEntry and Bzip2Entry fill size and crc from the
// content.
struct EntryRecipe {
    EntryRecipe() = default;
    EntryRecipe(std::string name, std::string data, uint16_t method = VX_METHOD_STORED)
        : name(std::move(name)), data(std::move(data)), method(method) {}

    std::string name;
    std::string data;
    uint16_t method = VX_METHOD_STORED;
    // BuildArchive only:
    uint16_t magic = VX_FILE_MAGIC;
    int package = -1;            // -1: the package's number
    int64_t compSize = -1;       // -1: data.size()
    uint32_t size = 0;
    uint32_t crc = 0;
    uint32_t time1 = 0;          // its low byte stands behind the name field
    std::string rawName;         // when set: the 256 name bytes exactly (no NUL added)
};

struct PackageRecipe {
    PackageRecipe() = default;
    PackageRecipe(uint16_t number, std::vector<EntryRecipe> files, std::string name = "")
        : number(number), files(std::move(files)), name(std::move(name)) {}

    uint16_t number = 1;
    std::vector<EntryRecipe> files;
    std::string name;
    // BuildArchive only:
    int fileCount = -100000;     // default: files.size()
    int64_t offset = -1;         // default: where the files are put
};

struct ArchiveRecipe {
    uint16_t revision = 4;
    std::string defaultPath;
    std::string script;          // empty: none
    std::string extended;        // empty: none
    std::vector<PackageRecipe> packages;
    // BuildArchive only:
    std::string stub;            // bytes in front of the header; offsets count them
    std::string scriptComp;      // raw compressed script bytes; when empty the bzip2 program compresses script
    int scriptSize = -1;         // default: script.size()
    int32_t extendedSize = INT32_MIN; // default: extended.size()
    int packageCount = -100000;  // default: packages.size()
    bool writeExt = true;        // revision 4: write the extension
};

// The recipe laid out byte by byte.
std::string BuildArchive(const ArchiveRecipe &recipe);
// The recipe through VXArchiveWriter into a host path; false (and why) when the writer fails.
bool WriteArchive(const std::string &hostPath, const ArchiveRecipe &recipe, std::string *error);
// stub bytes + the archive at archivePath as a self-installing file at outPath.
bool WriteSelfInstalling(const std::string &stub, const std::string &archivePath, const std::string &outPath,
                         std::string *error);

// Where the blocks of an archive file lie, read from its bytes as the reader walks them.
struct EntryLayout {
    uint64_t header;    // offset of the 285-byte entry header
    uint64_t data;      // first data byte
    uint32_t compSize;
    std::string name;
};

struct ArchiveLayout {
    uint64_t length = 0;
    uint64_t header = 0;        // the archive header the reader settles on
    uint16_t revision = 0;
    uint64_t scriptStart = 0;   // where the script (or the package table when none) begins
    uint64_t packageTable = 0;  // first package header
    int packageCount = 0;
    std::vector<std::vector<EntryLayout>> packages; // entries per package, in archive order
};

// Layout of an archive file; false when it is none the writer made.
bool ReadLayout(const std::string &hostPath, ArchiveLayout *layout);

// The bzip2 program's output for data at level (1..9); empty when the program is missing.
std::string Bzip2Program(const std::string &data, int level);
bool HaveBzip2Program();

// An entry whose data are data compressed by the bzip2 program (VX_METHOD_BZIP2), with size and crc.
EntryRecipe Bzip2Entry(const std::string &name, const std::string &data, int level = 9);
EntryRecipe StoredEntry(const std::string &name, const std::string &data);

// One bzip2 stream of zero bytes, at least atLeast of them (*decoded: how many exactly), a few
// hundred bytes long for a gigabyte: a bzip2 bomb. Made in well under a second by compressing
// one block's worth and repeating that block's bits.
std::string Bzip2OfZeros(uint64_t atLeast, uint64_t *decoded);
// A bzip2 entry whose data decode to at least atLeast zero bytes but that declares size.
EntryRecipe ZeroBombEntry(const std::string &name, uint32_t size, uint64_t atLeast, uint64_t *decoded);

} // namespace vxtest
