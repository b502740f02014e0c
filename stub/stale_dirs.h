// Private unpack directories left behind by runs that could not clean up (killed, or the
// power went): the next run removes them.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

// Removes, with everything in them, the directories VXSFXnnnnnnnn in tempDir (a full path)
// whose lock file exists and whose lock nobody holds (TakeStaleDirLock). A name that the
// search does not report as a directory (a link), one without a lock file, one whose lock
// file is another user's or in another user's directory, and one in use are left alone, and
// nothing else is ever looked at.
void RemoveStaleDirs(PCSZ tempDir);

// "VXSFX" and eight upper-case hex digits, the names the stub gives its directories.
bool IsPrivateDirName(PCSZ name);
