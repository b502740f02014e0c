// Translation between OS/2 paths and host paths under the drive map (OS2_DRIVES).
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

#include <string>

// How the last component of a path is looked up.
enum class LastComponent {
    MustExist,       // a missing last component is ERROR_FILE_NOT_FOUND
    MayBeNew,        // a missing last component keeps the case it was given (files to create)
    MustBeDirectory, // the path names a directory (or a link to one); anything else, a missing
                     // name too, is ERROR_PATH_NOT_FOUND
};

// OS/2 path (drive letter or not, either separator, relative or rooted) to a host path.
// Every component is matched exactly first, then case-insensitively. Returns 0 or an OS/2 code:
// ERROR_INVALID_DRIVE, ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE.
APIRET Os2PathToHost(const char *os2Path, LastComponent last, std::string &hostPath);

// Host path to OS/2 form through the drive whose root is its longest prefix ("C:\DIR\FILE").
// False when no mapped drive holds the path, or a name on it has no such form (host_names.h).
bool HostPathToOs2(const std::string &hostPath, std::string &os2Path);

// Forgets the drive map and the current directories, so that the next call reads OS2_DRIVES
// and the working directory again. Tests only.
void Os2ResetDrivesForTests();
