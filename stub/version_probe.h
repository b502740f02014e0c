// The version of an OS/2 LX executable, read from the build-level signature
// ("@#vendor:major.minor.revision#@description") in its module description.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

struct VersionInfo {
    ULONG major;
    ULONG minor;
    ULONG revision;
    ULONG fix; // never written by the probe
};

// Installers older than this cannot run the stub's archives.
const VersionInfo MIN_INSTALLER_VERSION = {0, 9, 14, 0};

// True when a is below b, comparing major, minor and revision in that order.
bool VersionIsBelow(const VersionInfo &a, const VersionInfo &b);

const ULONG EXEKIND_LX = 4;
const ULONG LX_HEADER_SIZE = 196;
// The longest version text a first name of 255 characters can yield, with its terminator.
const ULONG VERSION_TEXT_SIZE = 256;

// One opened executable.
struct ExeProbe {
    HFILE handle;                 // 0 when nothing is open
    BYTE lxHeader[LX_HEADER_SIZE]; // a copy of the LX header
    ULONG kind;                   // EXEKIND_LX once an LX header was found and read, else 0
};

// Opens path read-only and copies its LX header. On 0 the handle is open (kind tells whether
// an LX header was found) and the caller closes it with CloseExeProbe; on any other code
// nothing is left open. ERROR_INVALID_EXE_SIGNATURE when the new-style header is not "LX".
ULONG OpenExeProbe(const char *path, ExeProbe *probe);

// Closes the probe's handle unless probe is null or the handle is 0; the field keeps its value.
void CloseExeProbe(ExeProbe *probe);

// Reads the version of the LX executable at path into version (major, minor and revision,
// only when the signature is complete) and, when versionText is not null, the version text
// into it (VERSION_TEXT_SIZE bytes). Returns 0, ERROR_INVALID_EXE_SIGNATURE (no LX header or
// no non-resident name table), ERROR_INVALID_DATA (empty module description),
// SFXERR_INSTALLER_TOO_OLD (below MIN_INSTALLER_VERSION), or the code of a failed open, seek
// or read. Closes everything it opened.
ULONG ProbeExeVersion(const char *path, VersionInfo *version, char *versionText);
