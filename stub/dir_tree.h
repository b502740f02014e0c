// Removing a directory with everything in it, as the private unpack directory goes at the end
// of a run.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

// Removes dir, an entry of its parent, with everything in it, and nothing else: the tree is
// walked by what the directory searches report, so a link (a file to the search, also a link
// put in dir's own place) is removed and never followed, and every other kind of entry is
// removed as a file. A read-only directory is made writable before it is emptied. No depth or
// path length stops it: a directory too deep or with too long a path is moved up into dir first
// and removed from there. The entry lastName of dir (null: none) goes last, once everything
// else has gone, just before dir itself, so that a removal cut short leaves it in place. When
// dir is not empty once its entries are gone (a file that was being created meanwhile), the
// whole tree is gone through again after a short pause, a few times at most and only while that
// still finds something to remove.
// Returns 0, or the code of the last DosDeleteDir (ERROR_PATH_NOT_FOUND: no such directory).
ULONG RemoveDirTree(PCSZ dir, PCSZ lastName);
