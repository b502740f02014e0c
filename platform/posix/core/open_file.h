// Opening host files that settings and archives name, without ever waiting on one that is no
// file: a FIFO with nobody at its other end, a device or a socket would block the open or the
// reads behind it, or hand out endless bytes.
#pragma once

#include <sys/types.h>

// open(2) through the system-call table, for a regular file only. What is not one (a FIFO, a
// device, a socket, a directory) is refused with EACCES, looked at by stat before the open and
// by fstat after it; the open itself never waits (O_NONBLOCK, cleared again once the file is
// known to be regular). Returns the descriptor, or -1 with errno set.
int Os2OpenRegular(const char *hostPath, int flags, mode_t mode);

// The same, also accepting a FIFO, which then must have a reader when opened for writing only
// (ENXIO otherwise). Writes to it block while its reader is slow, as on any pipe.
int Os2OpenRegularOrFifo(const char *hostPath, int flags, mode_t mode);
