// The end of a process: DosExitList's routines, run once, with the other threads held off
// file work first (held_syscalls.cpp), at the normal end (exit) and when a signal ends the
// process (end_signals.cpp).
#pragma once

#define INCL_DOSPROCESS
#include <os2.h>

// Begins the end for the calling thread: from now on other threads wait for ever as soon as
// they would create, write or remove a file. True for the first caller only; a later caller
// finds the process already ending.
bool Os2BeginProcessEnd();

// Runs the routines (once in the life of the process) on the calling thread, telling each
// why the process ends (TC_EXIT, TC_KILLPROCESS).
void Os2RunExitList(ULONG reason);
