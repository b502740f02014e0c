// Lays out a minimal LX executable. Offsets of the LX header's fields are relative to that
// header, except the non-resident name table's, which counts from the start of the file.
#include "lx_image.h"

namespace mklx {
namespace {

const size_t DOS_HEADER_SIZE = 64;
const size_t DOS_RELOCATION_OFFSET_FIELD = 0x18;
const size_t DOS_NEW_HEADER_FIELD = 0x3C;

const size_t LX_HEADER_SIZE = 196;
const size_t LX_CPU_TYPE_FIELD = 0x08;       // 2: 80386
const size_t LX_OS_TYPE_FIELD = 0x0A;        // 1: OS/2
const size_t LX_PAGE_SIZE_FIELD = 0x28;
const size_t LX_OBJECT_TABLE_FIELD = 0x40;
const size_t LX_OBJECT_PAGE_TABLE_FIELD = 0x48;
const size_t LX_RESOURCE_TABLE_FIELD = 0x50;
const size_t LX_RESIDENT_NAMES_FIELD = 0x58;
const size_t LX_ENTRY_TABLE_FIELD = 0x5C;
const size_t LX_NONRESIDENT_NAMES_FIELD = 0x88;
const size_t LX_NONRESIDENT_SIZE_FIELD = 0x8C;

const uint16_t CPU_386 = 2;
const uint16_t OS_OS2 = 1;
const uint32_t PAGE_SIZE = 4096;

void PutWord(std::string &bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutDword(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string DosHeader(uint16_t relocationOffset, uint32_t lxOffset) {
    std::string header(DOS_HEADER_SIZE, '\0');
    header[0] = 'M';
    header[1] = 'Z';
    PutWord(header, DOS_RELOCATION_OFFSET_FIELD, relocationOffset);
    PutDword(header, DOS_NEW_HEADER_FIELD, lxOffset);
    return header;
}

// The name table: the description with ordinal 0, then the zero length that ends the table.
std::string NonResidentNames(const std::string &description) {
    std::string table;
    table += static_cast<char>(description.size());
    table += description;
    table += std::string(2, '\0');
    table += '\0';
    return table;
}

} // namespace

std::string BuildLxImage(const LxImageOptions &options) {
    const uint32_t lxOffset = options.dosHeader ? DOS_HEADER_SIZE : 0;
    // Behind the header: one zero byte each for the empty resident name and entry tables.
    const uint32_t residentNames = LX_HEADER_SIZE;
    const uint32_t entryTable = residentNames + 1;
    const uint32_t tablesEnd = entryTable + 1;
    const uint32_t nonResidentNames = lxOffset + tablesEnd;
    const std::string names = NonResidentNames(options.description);

    std::string lx(LX_HEADER_SIZE, '\0');
    lx[0] = 'L';
    lx[1] = 'X';
    PutWord(lx, LX_CPU_TYPE_FIELD, CPU_386);
    PutWord(lx, LX_OS_TYPE_FIELD, OS_OS2);
    PutDword(lx, LX_PAGE_SIZE_FIELD, PAGE_SIZE);
    PutDword(lx, LX_OBJECT_TABLE_FIELD, tablesEnd);
    PutDword(lx, LX_OBJECT_PAGE_TABLE_FIELD, tablesEnd);
    PutDword(lx, LX_RESOURCE_TABLE_FIELD, tablesEnd);
    PutDword(lx, LX_RESIDENT_NAMES_FIELD, residentNames);
    PutDword(lx, LX_ENTRY_TABLE_FIELD, entryTable);
    if (options.nameTable) {
        PutDword(lx, LX_NONRESIDENT_NAMES_FIELD, nonResidentNames);
        PutDword(lx, LX_NONRESIDENT_SIZE_FIELD, static_cast<uint32_t>(names.size()));
    }

    std::string image;
    if (options.dosHeader) image += DosHeader(options.relocationOffset, lxOffset);
    image += lx;
    image += std::string(2, '\0'); // the resident name and entry tables
    if (options.nameTable) image += names;
    return image;
}

} // namespace mklx
