// Installer selection: the profile lookup, the version probe, unpacking behind the wait
// window, the launch, the clean-up and the messages.
#define INCL_DOSFILEMGR
#define INCL_DOSERRORS
#define INCL_WINSHELLDATA
#include <os2.h>

#include "stub/selection.h"

#include "stub/installed_path.h"
#include "stub/launch.h"
#include "stub/private_dir.h"
#include "stub/unpack_worker.h"
#include "stub/wait_window.h"
#include "support/errors.h"
#include "support/pathutil.h"

#include <stdlib.h>
#include <string.h>

#ifndef DOWNLOAD_ADDRESS
#define DOWNLOAD_ADDRESS "https://vornix.example.org/"
#endif

namespace {

// Room for any value FormatDecimal writes: a 32-bit ULONG has at most ten digits, plus the
// terminator.
const size_t DECIMAL_SIZE = 52;

// The text says the profile entry is already gone, so SelectAndRunInstaller deletes it before
// composing this.
void ComposeInvalidDirectory(char **message, PCSZ registeredDir) {
    AppendMessage(message, "The Vornix OS2.INI entry points to the directory ");
    AppendMessage(message, "\"");
    AppendMessage(message, registeredDir);
    AppendMessage(message, "\"");
    AppendMessage(message, ", but that directory is invalid. To avoid further problems, the Vornix OS2.INI entry "
                           "has been deleted. If you did have an existing VORNIX.EXE in that directory, you can run "
                           "that executable to re-register it as the active Vornix installation. Otherwise you "
                           "should install a fresh Vornix. ");
    AppendDownloadHint(message);
}

void ComposeTooOld(char **message, PCSZ registeredDir, PCSZ versionText) {
    AppendMessage(message, "The Vornix that is currently installed on your system is too old to support this "
                           "archive. Your version in ");
    AppendMessage(message, "\"");
    AppendMessage(message, registeredDir);
    AppendMessage(message, "\"");
    AppendMessage(message, " is ");
    AppendMessage(message, versionText);
    AppendMessage(message, ".");
    AppendMessage(message, ", but self-installing executables require at least Vornix version 0.9.14 to install. ");
    AppendDownloadHint(message);
}

void ComposeInstallFirst(char **message) {
    AppendMessage(message, "To install this archive, you need to install Vornix 0.9.14 or higher first. ");
    AppendDownloadHint(message);
}

// Decimal digits without leading zeros.
void FormatDecimal(ULONG value, char *text) {
    char digits[DECIMAL_SIZE];
    size_t count = 0;
    // The digits come out lowest first and are reversed below: 112 gives 2, 1, 1, then the text
    // 112. The body runs before the test, so 0 gives one digit rather than an empty text.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
}

void ComposeGeneric(char **message, ULONG code) {
    char decimal[DECIMAL_SIZE];
    FormatDecimal(code, decimal);
    AppendMessage(message, "An unhandled error occured in the self-extracting archive. The following error was "
                           "reported: ");
    AppendMessage(message, decimal);
}

} // namespace

void AppendMessage(char **message, PCSZ piece) {
    // A null *message counts as empty, so a message starts as a null pointer and grows piece by
    // piece.
    size_t oldLength = *message != nullptr ? strlen(*message) : 0;
    size_t pieceLength = strlen(piece);
    char *longer = static_cast<char *>(malloc(oldLength + pieceLength + 1));
    if (longer != nullptr && *message != nullptr) memcpy(longer, *message, oldLength);
    // The old block goes even when malloc failed, so nothing leaks and a later call starts from
    // empty. piece must not point into that block, because it is copied only after the free.
    free(*message);
    *message = longer;
    if (longer != nullptr) memcpy(longer + oldLength, piece, pieceLength + 1);
}

void AppendDownloadHint(char **message) {
    AppendMessage(message, "The latest Vornix can be obtained from " DOWNLOAD_ADDRESS ". ");
}

SelectionDecision DecideBeforeUnpack(ULONG lookupCode, ULONG probeCode, const VersionInfo &installed) {
    SelectionDecision d;
    // A failed lookup leaves nothing to probe, so its code wins; the probe's code counts only
    // after a lookup of 0.
    ULONG code = lookupCode == NO_ERROR ? probeCode : lookupCode;
    // Version 0.9.20 itself is not below STUB_VERSION, so it runs without unpacking; 0.9.17 takes
    // the next branch. A probe that succeeds without reading a version leaves the zeros the caller
    // set, which also count as below.
    if (code == NO_ERROR && !VersionIsBelow(installed, STUB_VERSION)) {
        d.run = RUN_INSTALLED;
    } else if (code == NO_ERROR) {
        d.unpack = true; // the older installed copy is the fallback
        d.run = RUN_INSTALLED;
    } else if (code == SFXERR_INSTALLER_TOO_OLD || code == SFXERR_NOT_REGISTERED) {
        // No fallback here: run stays RUN_NONE, so a failed unpack ends in a message.
        d.unpack = true;
    } else {
        // Any other code, from the lookup or the probe, condemns the registration; unpack stays
        // false, so nothing runs.
        d.deleteProfileEntry = true;
        d.message = MESSAGE_INVALID_DIRECTORY;
        d.code = code;
    }
    return d;
}

SelectionDecision DecideAfterUnpack(const SelectionDecision &before, ULONG unpackResult, bool haveVersionText) {
    SelectionDecision d = before;
    d.unpack = false;
    if (unpackResult == NO_ERROR) {
        d.run = RUN_EMBEDDED;
    } else if (before.run == RUN_INSTALLED) {
        // the installed copy runs, and the failure goes unsaid
    } else if (unpackResult == ERROR_FILE_NOT_FOUND) {
        // ERROR_FILE_NOT_FOUND stands for no installer package. A version text means the probe
        // found an installed copy and refused it as too old; without one, nothing was registered.
        d.message = haveVersionText ? MESSAGE_TOO_OLD : MESSAGE_INSTALL_FIRST;
        d.code = unpackResult;
    } else {
        d.message = MESSAGE_GENERIC;
        d.code = unpackResult;
    }
    return d;
}

char *SelectAndRunInstaller(PCSZ tempDir) {
    char registeredDir[CCHMAXPATH] = "";
    char installedExe[CCHMAXPATH] = "";
    char versionText[VERSION_TEXT_SIZE] = "";
    char unpackDir[CCHMAXPATH] = "";
    VersionInfo installedVersion = {0, 0, 0, 0};
    char *message = nullptr;

    ULONG lookup = QueryInstalledPath(registeredDir, sizeof registeredDir);
    ULONG probe = NO_ERROR;
    if (lookup == NO_ERROR) {
        probe = JoinPath(installedExe, sizeof installedExe, registeredDir, INSTALLER_EXE);
        // The probe fills versionText even when it then refuses the copy as too old, which
        // DecideAfterUnpack relies on to pick the message.
        if (probe == NO_ERROR) probe = ProbeExeVersion(installedExe, &installedVersion, versionText);
    }
    SelectionDecision decision = DecideBeforeUnpack(lookup, probe, installedVersion);

    // A null value makes the call delete the key, leaving the application's other keys.
    if (decision.deleteProfileEntry) PrfWriteProfileString(HINI_USERPROFILE, PROFILE_APPLICATION, PROFILE_KEY, nullptr);
    if (decision.unpack) {
        // The embedded copy goes into a directory of our own inside the temporary directory.
        ULONG result = MakePrivateUnpackDir(tempDir, unpackDir);
        // A failure to make the directory skips the unpacking and is judged like a failed unpack:
        // the installed fallback runs if there is one.
        if (result == NO_ERROR) result = UnpackWithWaitWindow(unpackDir);
        decision = DecideAfterUnpack(decision, result, versionText[0] != '\0');
    }
    if (decision.run != RUN_NONE) {
        bool embedded = decision.run == RUN_EMBEDDED;
        ULONG code = LaunchInstaller(embedded ? unpackDir : registeredDir, true, embedded);
        if (code == NO_ERROR && embedded) DeleteFiles(unpackDir, INSTALLER_FILES, INSTALLER_FILE_COUNT);
        if (code != NO_ERROR) {
            // Overwrites no earlier message: a decision that runs a copy carries MESSAGE_NONE.
            decision.message = MESSAGE_GENERIC;
            decision.code = code;
        }
    }
    // The private directory goes with everything in it, whatever the outcome.
    if (unpackDir[0] != '\0') RemovePrivateUnpackDir();

    switch (decision.message) {
    case MESSAGE_NONE: break;
    case MESSAGE_INVALID_DIRECTORY: ComposeInvalidDirectory(&message, registeredDir); break;
    case MESSAGE_TOO_OLD: ComposeTooOld(&message, registeredDir, versionText); break;
    case MESSAGE_INSTALL_FIRST: ComposeInstallFirst(&message); break;
    case MESSAGE_GENERIC: ComposeGeneric(&message, decision.code); break;
    }
    // Still null for MESSAGE_NONE, and null too when the last append found no memory.
    return message;
}
