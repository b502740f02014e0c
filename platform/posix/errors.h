// The one place where errno becomes an OS/2 error code.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

APIRET Os2ErrorFromErrno(int err);
