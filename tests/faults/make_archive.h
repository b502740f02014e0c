// Small archives for fault sweeps and fuzz seeds, written with the project's archive writer, and
// the layout of one (where each block lies), to tell which step a failed call belonged to.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace vxfault {

struct FileSpec {
    std::string name;
    std::string data;
    bool compress = false; // bzip2 (method 1) instead of stored
};

struct PackageSpec {
    uint16_t number = 1;
    std::vector<FileSpec> files;
};

struct ArchiveSpec {
    uint16_t revision = 4;
    std::string defaultPath;
    std::string script;   // empty: none
    std::string extended; // empty: none
    std::vector<PackageSpec> packages;
};

// Writes a plain archive to a host path; false (and why) when the writer fails.
bool WriteArchive(const std::string &hostPath, const ArchiveSpec &recipe, std::string *error);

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
    bool hasScript = false;
    uint64_t packageTable = 0;  // first package header
    int packageCount = 0;
    std::vector<std::vector<EntryLayout>> packages; // entries per package, in archive order
    std::vector<uint16_t> numbers;
};

// Layout of an archive file; false when it is none the writer made.
bool ReadLayout(const std::string &hostPath, ArchiveLayout *layout);

// An LX executable whose first non-resident name is description; with mz behind a DOS header.
// nameTableOffset 0: the table right behind the LX header.
std::string LxExecutable(const std::string &description, bool mz = true, uint32_t nameTableOffset = 0);

// Deterministic bytes, compressible a little.
std::string Pattern(size_t size, uint32_t seed);

} // namespace vxfault
