// VXEntryIterator: the entries of one package, read again from the archive file in archive
// order, as extraction walks them. VXArchive::entries hands one out.
#pragma once

#include "archive/entry_copy.h"
#include "archive/records.h"

#include <stdint.h>

// Whether a walk ends at an entry header without the file signature (extraction's does) or
// gives it like any other (a listing of a damaged archive; open has bounded every entry).
enum VXSignature : uint8_t { VX_SIGNATURE_CHECKED, VX_SIGNATURE_IGNORED };

class VXEntryIterator {
public:
    // handle is the open archive; package stays the caller's.
    VXEntryIterator(int handle, const VXPackHeader *package, VXSignature signature = VX_SIGNATURE_CHECKED);

    // Goes on behind the current entry's data (a seek, unless decode read them all) and reads
    // the next entry header. False at the end of the package and when a seek or a header read
    // fails or, checked, the signature is wrong; result() then tells which.
    bool next();
    // 0 while the walk goes on and after its last entry; else the SFXERR_ code that ended it.
    uint32_t result() const { return result_; }

    // The current entry's header, as read.
    const VXFileHeader &header() const { return header_; }
    // Where the current entry's data start in the archive (-1: the position cannot be told),
    // for a caller that reads them by itself.
    long dataOffset() const { return dataOffset_; }
    // The current entry's data into sink (VXDecodeEntry), from the archive's position, which
    // must still be dataOffset().
    VXCopyResult decode(VXSink sink);

private:
    VXFileHeader header_; // first, so that its fields lie aligned for callers that bind to them
    int handle_;
    const VXPackHeader *package_;
    VXSignature signature_;
    int index_;      // entries read so far; -1 before the seek to the package
    bool pastData_;  // the position already stands behind the current entry's data
    long dataOffset_;
    uint32_t result_;
};
