// SIGINT, SIGTERM and SIGHUP as OS/2 ends a process: its related child sessions end with it,
// its exit list runs, and then it ends by the signal.
#pragma once

// Takes those signals from now on (each that is not ignored and has no handler of the
// program's own). Called on the first EXLST_ADD and the first related child session; a
// process that does neither keeps the system's default actions. Once only.
void Os2CatchEndSignals();
