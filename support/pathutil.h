// Helpers on drive-letter paths ("C:\DIR\FILE"): join a directory and a name, delete a list of
// files from one directory, change the current drive and directory, read them back.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include <stddef.h>

// Writes directory, one backslash unless it already ends with one, then name, into buffer.
// Only the backslash counts as a separator: "C:\TEMP/" gets one added. An empty directory
// yields the name alone. Returns 0, or ERROR_FILENAME_EXCED_RANGE when the result with its
// terminator does not fit bufferSize bytes; buffer is then an empty string (if bufferSize > 0).
// Reads nothing before directory and writes nothing past the buffer. No argument may be null.
ULONG JoinPath(char *buffer, size_t bufferSize, const char *directory, const char *name);

// Deletes directory\name for each of the count names in order with DosDelete, stopping at the
// first failure, whose code it returns (a name too long to join gives
// ERROR_FILENAME_EXCED_RANGE). 0 when every deletion succeeded, and for an empty list.
ULONG DeleteFiles(const char *directory, const char *const *names, ULONG count);

// With "X:..." makes drive X the default drive (a failure there is ignored), then makes path
// the current directory and returns that call's code. Null: ERROR_INVALID_PARAMETER.
ULONG ChangeDirectory(const char *path);

// Writes the current drive and directory ("C:\" or "C:\OS2\APPS") into buffer, which holds at
// least CCHMAXPATH bytes. Returns the platform's code unchanged; when the current drive cannot
// be read the buffer is left untouched.
ULONG QueryCurrentPath(char *buffer);
