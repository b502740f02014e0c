// Where the installed Vornix installer is: the user profile's entry "Vornix" / "Path".
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

// The profile entry that names the installer's directory, and the installer's file in it.
extern const char PROFILE_APPLICATION[]; // "Vornix"
extern const char PROFILE_KEY[];         // "Path"
extern const char INSTALLER_EXE[];       // "VORNIX.EXE"

// Fills directory (directoryLength bytes, callers pass CCHMAXPATH) with the profile value and
// tells whether that directory holds VORNIX.EXE: 0 when it does, SFXERR_NOT_REGISTERED when
// there is no entry of at least three characters, else the code of DosQueryPathInfo.
ULONG QueryInstalledPath(char *directory, ULONG directoryLength);
