// An archive as vxa's reading commands take it: opened with the library's reader, its
// packages and entries in the reader's order, their texts, and words for what is wrong.
#pragma once

#include "archive/entry_iterator.h"
#include "archive/records.h"

#include <stdint.h>
#include <string>
#include <vector>

class VXArchive;
struct VXEntryReport;

namespace vxa {

// Where the library's reader finds the archive header of FILE (the probe or the scan).
uint32_t HeaderOffset(const std::string &file);
// Opens FILE with the library's reader; complains when that fails, or when the file ends
// before the headers its archive header promises (a cut archive).
bool OpenArchive(const std::string &file, VXArchive &archive);
// OpenArchive, and *fd the same file opened on the host for pread by the parallel decoding;
// complains, and leaves the archive closed, when either fails.
bool OpenArchiveAndFile(const std::string &file, VXArchive &archive, int *fd);
// The package headers in archive order.
std::vector<const VXPackHeader *> Packages(VXArchive &archive);

// The entry headers of one package, walked as the reader does after a successful open.
std::vector<VXFileHeader> ReadEntryHeaders(VXArchive &archive, const VXPackHeader &package);

// One entry of a package as the reader's walk meets it.
struct PackageEntry {
    VXFileHeader header;
    long offset; // where its data start in the archive, -1 when that is not known
};
// The entries of package in order, up to where the walk stops, and the walk's result;
// signature VX_SIGNATURE_IGNORED goes on past headers without the signature (see SignedPart).
uint32_t CollectEntries(VXArchive &archive, const VXPackHeader *package, std::vector<PackageEntry> *entries,
                        VXSignature signature = VX_SIGNATURE_CHECKED);
// What CollectEntries gives checking the signature, from the entries and the result of a walk
// that ignored it: the entries before the first header without it, where the walk that checks
// it ends with SFXERR_BAD_HEADER.
uint32_t SignedPart(std::vector<PackageEntry> *entries, uint32_t result);

// Text of a fixed-size field up to its NUL.
std::string FieldText(const char *field, size_t size);
// An entry's name up to its NUL.
std::string EntryName(const VXFileHeader &header);
// What is wrong with one entry by its report, or "" when nothing is: its name refused, no
// output file, an unknown method, a copy that failed (for a size the data do not keep to, by
// how much), or data whose checksum is not the stored one.
std::string EntryProblem(const VXEntryReport &report);
// Whether the script's data hold the size its header states; complains when not.
bool ScriptKeepsItsSize(const std::string &file, const VXArchive &archive);

} // namespace vxa
