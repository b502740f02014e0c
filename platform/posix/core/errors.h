// The one place where errno and OS/2 error codes are turned into each other.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

// Unknown values become ERROR_GEN_FAILURE, with a line on standard error.
APIRET Os2ErrorFromErrno(int err);
// The same, with ENOENT reported as whenMissing (ERROR_PATH_NOT_FOUND where a directory was meant).
APIRET Os2ErrorFromErrno(int err, APIRET whenMissing);

// The other way, for the language runtime's functions, which report through errno: an OS/2 code
// of the path resolver becomes the errno value of the nearest POSIX failure.
int Os2ErrnoFromError(APIRET code);
