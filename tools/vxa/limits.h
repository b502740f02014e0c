// The format's limits as vxa checks them, each taken from the size of the record field that
// holds it: a text field keeps its last byte for the NUL.
#pragma once

#include "archive/records.h"

#include <limits>
#include <stddef.h>
#include <stdint.h>

namespace vxa {

const uint64_t MAX_PACKAGE_NUMBER = std::numeric_limits<decltype(VXPackHeader::number)>::max();
const size_t MAX_PACKAGE_NAME = sizeof(VXPackHeader::name) - 1;
const uint64_t MAX_PACKAGES = std::numeric_limits<decltype(VXArchiveHeader::packageCount)>::max();
const uint64_t MAX_FILES_PER_PACKAGE = std::numeric_limits<decltype(VXPackHeader::fileCount)>::max();
const uint64_t MAX_PACKAGE_SIZE = std::numeric_limits<decltype(VXPackHeader::size)>::max();
const uint64_t MAX_ENTRY_SIZE = std::numeric_limits<decltype(VXFileHeader::size)>::max();
const size_t MAX_ENTRY_NAME = sizeof(VXFileHeader::name) - 1;
const uint64_t MAX_SCRIPT_SIZE = std::numeric_limits<decltype(VXArchiveHeader::scriptSize)>::max();
const uint64_t MAX_SCRIPT_COMP_SIZE = std::numeric_limits<decltype(VXArchiveHeader::scriptCompSize)>::max();
// Offsets in the records are signed 32-bit: the whole archive lies below the largest.
const uint64_t MAX_ARCHIVE_SIZE = std::numeric_limits<decltype(VXPackHeader::offset)>::max();
const size_t MAX_DEFAULT_PATH = sizeof(VXArchiveHeader::defaultPath) - 1;
const size_t MAX_CREATOR = sizeof(VXArchiveHeader::creatorName) - 1;
const size_t MAX_VENDOR = sizeof(VXArchiveHeader::vendorName) - 1;
const size_t MAX_WEB = sizeof(VXArchiveHeader::webAddress) - 1;

} // namespace vxa
