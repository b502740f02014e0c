// The one place where errno becomes an OS/2 error code.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

// Unknown values become ERROR_GEN_FAILURE, with a line on standard error.
APIRET Os2ErrorFromErrno(int err);
// The same, with ENOENT reported as whenMissing (ERROR_PATH_NOT_FOUND where a directory was meant).
APIRET Os2ErrorFromErrno(int err, APIRET whenMissing);
