// The entry walk: a seek to the package, then header, data, header, data.
#include "archive/entry_iterator.h"

#include "archive/file_read.h"
#include "support/errors.h"

#include <io.h>
#include <limits.h>
#include <string.h>

VXEntryIterator::VXEntryIterator(int handle, const VXPackHeader *package, VXSignature signature)
    : handle_(handle), package_(package), signature_(signature), index_(-1), pastData_(true), dataOffset_(-1),
      result_(0) {
    memset(&header_, 0, sizeof header_);
}

bool VXEntryIterator::next() {
    if (result_ != 0) return false;
    long long headerAt; // where the next header starts, and so the file position once there
    if (index_ < 0) {
        headerAt = package_->offset;
        if (!VXSeekTo(handle_, headerAt)) result_ = SFXERR_SEEK;
        index_ = 0;
    } else {
        headerAt = dataOffset_ < 0 ? -1 : (long long)dataOffset_ + header_.compSize;
        if (!pastData_ && (dataOffset_ < 0 || !VXSeekTo(handle_, headerAt))) result_ = SFXERR_SEEK;
    }
    pastData_ = true;
    if (result_ != 0 || index_ >= package_->fileCount) return false;
    memset(&header_, 0, sizeof header_);
    long got = VXReadFull(handle_, &header_, sizeof header_);
    if (got <= 0) result_ = SFXERR_HEADER_READ;
    else if (signature_ == VX_SIGNATURE_CHECKED && header_.magic != VX_FILE_MAGIC) result_ = SFXERR_BAD_HEADER;
    if (result_ != 0) return false;
    index_++;
    // Known without asking the file: the read moved the position by what it read.
    long long dataAt = headerAt + got;
    dataOffset_ = headerAt >= 0 && dataAt <= LONG_MAX ? long(dataAt) : -1;
    pastData_ = false;
    return true;
}

// A copy that went through has read exactly the entry's data: the next header follows.
VXCopyResult VXEntryIterator::decode(VXSink sink) {
    VXCopyResult result = VXDecodeEntry(handle_, header_, sink);
    pastData_ = result == VX_COPY_OK;
    return result;
}
