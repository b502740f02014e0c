// The stub's job: choose the installed or the embedded installer, run it, and compose the one
// message the user sees when something went wrong.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "stub/version_probe.h"

// An installed installer below this is used only when the embedded one cannot be unpacked.
const VersionInfo STUB_VERSION = {0, 9, 20, 0};

// Which copy of the installer runs, and which message the user gets when none does.
enum InstallerChoice { RUN_NONE, RUN_INSTALLED, RUN_EMBEDDED };
enum SelectionMessage {
    MESSAGE_NONE,
    MESSAGE_INVALID_DIRECTORY, // the registered directory is unusable; its profile entry goes
    MESSAGE_TOO_OLD,           // installed below 0.9.14 and no embedded copy to be had
    MESSAGE_INSTALL_FIRST,     // nothing registered and no embedded copy to be had
    MESSAGE_GENERIC            // any other failure, with its code
};

// What the job does, decided from what the lookup, the probe and the unpacking found; the job
// only carries it out.
struct SelectionDecision {
    bool unpack = false;              // unpack the embedded copy before anything runs
    InstallerChoice run = RUN_NONE;   // the copy that runs (before unpacking: the fallback)
    bool deleteProfileEntry = false;
    SelectionMessage message = MESSAGE_NONE;
    ULONG code = 0;                   // the code the generic message gives
};

// From the lookup's code and, when it was 0, the probe's code and the installed version.
SelectionDecision DecideBeforeUnpack(ULONG lookupCode, ULONG probeCode, const VersionInfo &installed);

// From that decision, the unpacking's result and whether the probe read a version text.
SelectionDecision DecideAfterUnpack(const SelectionDecision &before, ULONG unpackResult, bool haveVersionText);

// Runs the whole job with the temporary directory and returns the message text (from malloc,
// the caller's from then on) or null when there is nothing to report.
char *SelectAndRunInstaller(PCSZ tempDir);

// Appends piece to *message, in a new heap block. When none can be had, *message becomes null
// and what it held is dropped.
void AppendMessage(char **message, PCSZ piece);

// Appends "The latest Vornix can be obtained from DOWNLOAD_ADDRESS. ".
void AppendDownloadHint(char **message);
