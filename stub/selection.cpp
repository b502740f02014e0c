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
// Picks the installer to run, the registered one or the copy embedded in the archive, runs it and
// turns a failure into one message. SelectAndRunInstaller carries the decision in code and
// chosenDir: the profile lookup and version probe set them first, unpacking may override them, and
// the launch needs code at zero and a directory. The Compose functions build their text piece by
// piece through AppendMessage, starting from a null pointer. Ownership of the finished text passes
// to the caller.
#define DOWNLOAD_ADDRESS "https://vornix.example.org/"
#endif

namespace {

const size_t DECIMAL_SIZE = 52;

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
    // Digits come out lowest first and are reversed below: 112 gives '2', '1', '1' and then "112".
    // The do loop runs once even for 0, which yields "0". A 64-bit value has at most 20 digits,
    // well within DECIMAL_SIZE.
    char digits[DECIMAL_SIZE];
    size_t count = 0;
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
    size_t oldLength = *message != nullptr ? strlen(*message) : 0;
    size_t pieceLength = strlen(piece);
    char *longer = static_cast<char *>(malloc(oldLength + pieceLength + 1));
    if (longer != nullptr && *message != nullptr) memcpy(longer, *message, oldLength);
    // The old block goes even when malloc failed, so the caller never holds a stale pointer. After
    // such a failure the next piece starts a new text.
    free(*message);
    *message = longer;
    if (longer != nullptr) memcpy(longer + oldLength, piece, pieceLength + 1);
}

void AppendDownloadHint(char **message) {
    // The three literals are joined at compile time, so a DOWNLOAD_ADDRESS set from outside must
    // be a string literal too.
    AppendMessage(message, "The latest Vornix can be obtained from " DOWNLOAD_ADDRESS ". ");
}

char *SelectAndRunInstaller(PCSZ tempDir) {
    char registeredDir[CCHMAXPATH] = "";
    char installedExe[CCHMAXPATH] = "";
    // Stays empty until the probe has read a version; the choice between the two "no package"
    // messages below depends on that.
    char versionText[VERSION_TEXT_SIZE] = "";
    char unpackDir[CCHMAXPATH] = "";
    VersionInfo installedVersion = {0, 0, 0, 0};
    bool preferEmbedded = false;
    bool useEmbedded = false;
    bool messageComposed = false;
    PCSZ chosenDir = nullptr;
    char *message = nullptr;

    ULONG code = QueryInstalledPath(registeredDir, sizeof registeredDir);
    if (code == NO_ERROR) {
        code = JoinPath(installedExe, sizeof installedExe, registeredDir, INSTALLER_EXE);
        if (code == NO_ERROR) code = ProbeExeVersion(installedExe, &installedVersion, versionText);
        if (code == NO_ERROR) {
            // Set even when the embedded copy is preferred, so that an installed 0.9.18, below the
            // stub's 0.9.20, remains the fallback if unpacking fails.
            chosenDir = registeredDir;
            preferEmbedded = VersionIsBelow(installedVersion, STUB_VERSION);
        }
    }

    // A registered directory that fails the lookup or the probe for another reason, such as a
    // missing VORNIX.EXE, ends the job here without trying the embedded copy. Writing a null value
    // deletes the profile key; the message still has the directory from the local buffer.
    if (code != NO_ERROR && code != SFXERR_INSTALLER_TOO_OLD && code != SFXERR_NOT_REGISTERED) {
        PrfWriteProfileString(HINI_USERPROFILE, PROFILE_APPLICATION, PROFILE_KEY, nullptr);
        ComposeInvalidDirectory(&message, registeredDir);
        messageComposed = true;
    } else if (code != NO_ERROR || preferEmbedded) {
        // The embedded copy goes into a directory of our own inside the temporary directory.
        ULONG result = MakePrivateUnpackDir(tempDir, unpackDir);
        if (result == NO_ERROR) result = UnpackWithWaitWindow(unpackDir);
        if (result == NO_ERROR) {
            chosenDir = unpackDir;
            useEmbedded = true;
            // Clears the "not registered" or "too old" code that led here; otherwise the launch
            // below would be skipped.
            code = NO_ERROR;
        } else if (preferEmbedded) {
            // chosenDir still names the registered directory, and useEmbedded stays false, so "-S
            // " is not passed.
            code = NO_ERROR; // the installed copy runs
        } else if (result == ERROR_FILE_NOT_FOUND) {
            // No package was found in the archive or its neighbours. A version text means that an
            // installer is registered but was refused as too old; an empty one means that there is
            // none to name.
            if (versionText[0] != '\0') {
                ComposeTooOld(&message, registeredDir, versionText);
            } else {
                ComposeInstallFirst(&message);
            }
            messageComposed = true;
            // Kept nonzero to prevent the launch, while messageComposed keeps the generic text
            // from being appended as well.
            code = ERROR_FILE_NOT_FOUND;
        } else {
            code = result;
        }
    }

    if (code == NO_ERROR && chosenDir != nullptr) {
        code = LaunchInstaller(chosenDir, true, useEmbedded);
        // LaunchInstaller returns zero only after the session has ended, so the installer no
        // longer holds these files open.
        if (code == NO_ERROR && useEmbedded) DeleteFiles(unpackDir, INSTALLER_FILES, INSTALLER_FILE_COUNT);
    }
    // The private directory goes with everything in it, whatever the outcome.
    if (unpackDir[0] != '\0') RemovePrivateUnpackDir();

    // Catches the codes without a text of their own, from unpacking or from the launch: a full
    // disk, ERROR_DISK_FULL, is reported as 112.
    if (code != NO_ERROR && !messageComposed) ComposeGeneric(&message, code);
    return message;
}
