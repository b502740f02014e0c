// The entries of one package decoded as extraction walks them (VXArchive::entries), into a
// sink that only counts and checksums: what a test holds against the headers, nothing written.
#pragma once

#include "archive/checksum.h"
#include "archive/vxarchive.h"

#include <stdint.h>
#include <vector>

namespace vxtest {

struct DecodedEntry {
    VXFileHeader header; // as the walk read it
    VXCopyResult copyResult; // of the decode
    uint64_t size;       // bytes the data decoded to
    uint32_t crc;        // their archive checksum
};

// Every entry of package in archive order; *walkResult (when not null) is the walk's result().
inline std::vector<DecodedEntry> DecodeEntries(VXArchive &archive, const VXPackHeader *package,
                                               uint32_t *walkResult = nullptr) {
    struct Measure {
        uint64_t size;
        uint32_t crc;
    };
    auto measureWrite = [](void *context, const void *data, unsigned long size) -> long {
        Measure *m = static_cast<Measure *>(context);
        m->size += size;
        m->crc = VXChecksumUpdate(m->crc, data, size);
        return long(size);
    };
    std::vector<DecodedEntry> decoded;
    VXEntryIterator it = archive.entries(package);
    while (it.next()) {
        Measure measure = {0, VX_CHECKSUM_START};
        VXCopyResult result = it.decode(VXSink{measureWrite, &measure});
        decoded.push_back({it.header(), result, measure.size, measure.crc});
    }
    if (walkResult) *walkResult = it.result();
    return decoded;
}

} // namespace vxtest
