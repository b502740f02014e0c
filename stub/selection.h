// The stub's job: choose the installed or the embedded installer, run it, and compose the one
// message the user sees when something went wrong.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "stub/version_probe.h"

// An installed installer below this is used only when the embedded one cannot be unpacked.
const VersionInfo STUB_VERSION = {0, 9, 20, 0};

// Runs the whole job with the temporary directory and returns the message text (from malloc,
// the caller's from then on) or null when there is nothing to report.
char *SelectAndRunInstaller(PCSZ tempDir);

// Appends piece to *message, in a new heap block. When none can be had, *message becomes null
// and what it held is dropped.
void AppendMessage(char **message, PCSZ piece);

// Appends "The latest Vornix can be obtained from DOWNLOAD_ADDRESS. ".
void AppendDownloadHint(char **message);
