// The private unpack directory: a new directory of the stub's own inside the temporary
// directory, so that nobody else can plant or swap the installer files it then runs. It and
// everything written into it go at the end of the run, however the run ends.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

// Creates tempDir\VXSFXnnnnnnnn (eight hex digits, bits 0700, a name nobody holds yet) and
// writes its full path into dir (CCHMAXPATH bytes); a relative or empty tempDir is taken
// relative to the current directory, a drive-relative one ("C:TEMP", "C:") relative to that
// drive's current directory. The layer refuses it (ERROR_ACCESS_DENIED) unless tempDir and every
// directory above it are the user's or root's and no one else can write to them (unless they
// are sticky); then nothing is touched. Once it is made, the directories left in tempDir by runs
// that were killed go (RemoveStaleDirs). The new directory is the run's: it holds its lock for the run
// (TakeDirLock), and an exit-list routine removes it should the process end before
// RemovePrivateUnpackDir is called. Returns 0, else a nonzero code other than
// ERROR_FILE_NOT_FOUND (which would read as "no installer package").
ULONG MakePrivateUnpackDir(PCSZ tempDir, char *dir);

// Removes the run's directory (the last one made) with everything in it, and lets its lock go.
// The current directory is moved to the directory's parent first, since a directory in use
// cannot be removed. Nothing happens when no directory was made or it went already.
void RemovePrivateUnpackDir();
