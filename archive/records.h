// The on-disk records of a Vornix archive. All integers little-endian, records packed.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)

// The archive header; found by the probe or the scan.
struct VXArchiveHeader {
    uint8_t magic[4];         // 0x77 0x04 0x02 0xBE
    uint16_t revision;        // 3 and 4 are read
    char defaultPath[256];    // put in front of every extracted name
    char creatorName[64];
    char vendorName[64];
    char webAddress[128];
    uint16_t reserved518;
    uint16_t reserved520;
    int16_t packageCount;
    uint16_t scriptSize;
    uint16_t scriptCompSize;  // 0: no script
    int32_t extendedSize;     // 0 or negative: none
};

// Revision 4 only, directly behind the header.
struct VXArchiveHeaderExt {
    uint32_t extSize;         // 40
    uint32_t archiveOffset;   // the header whose script and packages are read
    uint8_t reserved[32];
};

struct VXPackHeader {
    uint16_t number;
    int16_t fileCount;        // at least 1
    int32_t offset;           // absolute offset of the first file header
    uint32_t size;
    uint32_t compSize;
    char name[32];
};

struct VXFileHeader {
    uint16_t magic;           // 0xF012
    uint16_t reserved2;
    uint16_t method;          // a number of the method table (archive/methods.h)
    uint16_t package;
    uint32_t size;
    uint32_t compSize;        // data bytes behind this header
    uint32_t crc;             // archive checksum of the uncompressed bytes
    char name[256];
    uint32_t time1;
    uint32_t time2;
    uint8_t reserved284;
};

#pragma pack(pop)

static_assert(sizeof(VXArchiveHeader) == 532, "VXArchiveHeader is 532 bytes on disk");
static_assert(sizeof(VXArchiveHeaderExt) == 40, "VXArchiveHeaderExt is 40 bytes on disk");
static_assert(sizeof(VXPackHeader) == 48, "VXPackHeader is 48 bytes on disk");
static_assert(sizeof(VXFileHeader) == 285, "VXFileHeader is 285 bytes on disk");

static const uint8_t VX_ARCHIVE_MAGIC[4] = {0x77, 0x04, 0x02, 0xBE};
static const uint16_t VX_FILE_MAGIC = 0xF012;
static const uint32_t VX_ARCHIVE_HEADER_SIZE = 532;
static const uint32_t VX_HEADER_EXT_SIZE = 40;
static const uint32_t VX_PACK_HEADER_SIZE = 48;
static const uint32_t VX_FILE_HEADER_SIZE = 285;

// The method field of a VXFileHeader: the data as they are, or one bzip2 stream. What each
// number means, and who handles it, is the method table's (archive/methods.h).
static const uint16_t VX_METHOD_STORED = 0;
static const uint16_t VX_METHOD_BZIP2 = 1;

// The in-memory file record that a VXFileLI owns.
struct VXFile {
    char *name;       // heap copy of the header's name
    uint16_t package; // the file header's own package field
};
