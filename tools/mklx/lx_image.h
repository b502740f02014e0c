// The bytes of a minimal LX executable: an optional DOS header, the LX header, empty resident
// name and entry tables, and a non-resident name table whose first name is the description.
// It has no objects and no pages, so nothing can run it; probes and launch tests only read it.
#pragma once

#include <stdint.h>
#include <string>

namespace mklx {

// The longest module description: its length is one byte.
const size_t MAX_DESCRIPTION = 255;

struct LxImageOptions {
    std::string description;        // the first non-resident name, at most MAX_DESCRIPTION bytes
    bool dosHeader = true;          // false: the LX header starts the file
    uint16_t relocationOffset = 0x40; // the DOS header's word at 0x18
    bool nameTable = true;          // false: the LX header says there is no non-resident name table
};

// The whole file, without padding.
std::string BuildLxImage(const LxImageOptions &options);

} // namespace mklx
