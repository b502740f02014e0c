// OS/2 dates, times and attributes from a host stat record.
#pragma once

#define INCL_DOSFILEMGR
#include <os2.h>

#include <sys/stat.h>

// FILE_DIRECTORY for directories, FILE_READONLY when the owner may not write.
ULONG Os2AttributesFromStat(const struct stat &st);
// Dates and times in local time (creation is the last write: Linux keeps no creation time),
// sizes clamped to 32 bits.
void Os2FileStatusFromStat(const struct stat &st, FILESTATUS3 &status);
