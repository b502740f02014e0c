// The entry walk: a seek to the package, then header, data, header, data.
#include "archive/entry_iterator.h"

#include "archive/file_read.h"
#include "support/errors.h"

#include <io.h>
#include <string.h>

VXEntryIterator::VXEntryIterator(int handle, const VXPackHeader *package, VXSignature signature)
    : handle_(handle), package_(package), signature_(signature), index_(-1), pastData_(true), dataOffset_(-1),
      result_(0) {
    memset(&header_, 0, sizeof header_);
}

bool VXEntryIterator::next() {
    if (result_ != 0) return false;
    if (index_ < 0) {
        if (!VXSeekTo(handle_, package_->offset)) result_ = SFXERR_SEEK;
        index_ = 0;
    } else if (!pastData_ && (dataOffset_ < 0 || !VXSeekTo(handle_, (long long)dataOffset_ + header_.compSize))) {
        result_ = SFXERR_SEEK;
    }
    pastData_ = true;
    if (result_ != 0 || index_ >= package_->fileCount) return false;
    memset(&header_, 0, sizeof header_);
    if (VXReadFull(handle_, &header_, sizeof header_) <= 0) result_ = SFXERR_HEADER_READ;
    else if (signature_ == VX_SIGNATURE_CHECKED && header_.magic != VX_FILE_MAGIC) result_ = SFXERR_BAD_HEADER;
    if (result_ != 0) return false;
    index_++;
    dataOffset_ = _tell(handle_);
    pastData_ = false;
    return true;
}

// A copy that went through has read exactly the entry's data: the next header follows.
VXCopyResult VXEntryIterator::decode(VXSink sink) {
    VXCopyResult result = VXDecodeEntry(handle_, header_, sink);
    pastData_ = result == VX_COPY_OK;
    return result;
}
