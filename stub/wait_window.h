// The wait window shown while the worker unpacks the installer, and its message loop.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_WINWINDOWMGR
#include <os2.h>

// The object window that receives the worker's WM_USER; written before the worker starts.
extern HWND ResultWindow;

const ULONG WORKER_STACK_SIZE = 288000;

// Shows the wait window, runs UnpackWorker on targetDir on a second thread and services the
// message queue until it reports. Returns the worker's code; SFXERR_UNPACK_INCOMPLETE when the
// loop ends without it (no result window, or WM_QUIT first); the code of DosCreateThread when
// the worker cannot be started.
ULONG UnpackWithWaitWindow(PCSZ targetDir);
