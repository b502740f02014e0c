// Starting the chosen installer as a child session on the archive and waiting for its end.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include <stddef.h>

const size_t LAUNCH_BUFFER_SIZE = 520;
extern const char TERMINATION_QUEUE_NAME[];

// Starts installerDir\VORNIX.EXE with "-I " (options), "-S " (options and embedded),
// "-d<installed dir> " (options, when the profile names one) and the stub's own path, and
// waits until it has ended. 0 then, whatever the installer's exit code; else the code of the
// queue or the session start; ERROR_BUFFER_OVERFLOW (nothing started) when the arguments do
// not fit their buffer.
ULONG LaunchInstaller(PCSZ installerDir, bool options, bool embedded);

// Copies text with its terminator to buffer at *end and moves *end past it. False, with
// nothing copied, when it would not fit bufferSize bytes.
bool AppendArgument(char *buffer, size_t bufferSize, size_t *end, PCSZ text);

// Creates the termination queue, starts the session with control flags and waits for its end.
// Returns the code of DosStartSession, or of the queue when it cannot be made.
ULONG StartSessionAndWait(PCSZ program, PCSZ arguments, USHORT control, PULONG sessionId, PPID processId);
