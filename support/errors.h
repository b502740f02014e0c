// Result codes of the stub and its archive reader. 0 is success; OS/2 error codes pass through.
#pragma once

#include <stdint.h>

enum : uint32_t {
    SFXERR_HEADER_READ = 15003,       // a package or file header read yields no bytes or fails
    SFXERR_SEEK = 15007,              // a seek in the archive fails
    SFXERR_BAD_HEADER = 15010,        // corrupt header data
    SFXERR_ARCHIVE_TOO_OLD = 15012,   // archive revision 0, 1 or 2
    SFXERR_NO_ARCHIVE = 15013,        // no archive header, or its extension, script or extended data unreadable
    SFXERR_SCRIPT = 15014,            // the script cannot be decompressed
    SFXERR_OPEN_ARCHIVE = 15015,      // the archive file cannot be opened
    SFXERR_ARCHIVE_TOO_NEW = 15016,   // archive revision 5 or above
    SFXERR_METHOD = 15018,            // a compression method the stub does not unpack
    SFXERR_NO_PACKAGE = 15019,        // no package with the requested number
    SFXERR_NO_MEMORY = 15020,         // an allocation fails
    SFXERR_INSTALLER_TOO_OLD = 15021, // the probed installer is older than 0.9.14
    SFXERR_NOT_REGISTERED = 15022,    // no usable installer entry in the user profile
    SFXERR_UNPACK_INCOMPLETE = 15023, // the wait window's loop ended without the worker's result
};
