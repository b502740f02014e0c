// Removing a directory with everything in it, as the private unpack directory goes at the end
// of a run.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

// Deletes every entry of dir, descending into the directories the search reports (never into
// a link, which the search reports as a file and is deleted as one), then dir itself. Goes no
// deeper than a few levels. When dir is not empty once its entries are gone (a file that was
// being created meanwhile), the whole tree is gone through again after a short pause, a few
// times at most and only while that still finds something to remove.
// Returns 0, or the code of the last DosDeleteDir.
ULONG RemoveDirTree(PCSZ dir);
