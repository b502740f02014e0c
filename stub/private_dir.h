// The private unpack directory: a new directory of the stub's own inside the temporary
// directory, so that nobody else can plant or swap the installer files it then runs.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

// Creates tempDir\VXSFXnnnnnnnn (eight hex digits, bits 0700, a name nobody holds yet) and
// writes its full path into dir (CCHMAXPATH bytes); a relative or empty tempDir is taken
// relative to the current directory. Returns 0, else a nonzero code other than
// ERROR_FILE_NOT_FOUND (which would read as "no installer package").
ULONG MakePrivateUnpackDir(PCSZ tempDir, char *dir);

// Removes dir when it is empty; a directory with files in it stays. The current directory is
// moved to dir's parent first, since a directory in use cannot be removed.
void RemovePrivateUnpackDirIfEmpty(PCSZ dir);
