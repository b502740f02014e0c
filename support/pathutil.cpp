// The path and file helpers, directly on the layer's file-system calls.
#include "support/pathutil.h"

#include <string.h>

// Paths are built in fixed buffers and handed to the Dos calls, whose failure codes are passed
// back, except that of a drive change. JoinPath measures before it copies, so DeleteFiles never
// acts on a truncated name.
ULONG JoinPath(char *buffer, size_t bufferSize, const char *directory, const char *name) {
    size_t directoryLength = strlen(directory);
    size_t nameLength = strlen(name);
    bool addSeparator = directoryLength > 0 && directory[directoryLength - 1] != '\\';
    // The last 1 is for the terminator: "C:\TEMP" and "A.EXE" need 7 + 1 + 5 + 1 = 14 bytes.
    size_t needed = directoryLength + (addSeparator ? 1 : 0) + nameLength + 1;
    if (needed > bufferSize) {
        if (bufferSize > 0) buffer[0] = '\0';
        return ERROR_FILENAME_EXCED_RANGE;
    }
    memcpy(buffer, directory, directoryLength);
    size_t at = directoryLength;
    if (addSeparator) buffer[at++] = '\\';
    memcpy(buffer + at, name, nameLength + 1);
    return NO_ERROR;
}

ULONG DeleteFiles(const char *directory, const char *const *names, ULONG count) {
    for (ULONG i = 0; i < count; i++) {
        char path[CCHMAXPATH];
        ULONG rc = JoinPath(path, sizeof path, directory, names[i]);
        if (rc == NO_ERROR) rc = DosDelete(path);
        if (rc != NO_ERROR) return rc;
    }
    return NO_ERROR;
}

ULONG ChangeDirectory(const char *path) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    // The first test keeps path[1] from being read past the end of an empty string.
    if (path[0] != '\0' && path[1] == ':') {
        // Bit 5 cleared makes a lower-case letter upper case; 'A' is drive 1.
        ULONG drive = static_cast<ULONG>(static_cast<unsigned char>(path[0]) & ~0x20u) - 64;
        // DosSetCurrentDir changes a drive's directory but not the default drive, hence this
        // separate call. For "c:" the number is 0x43 - 64 = 3.
        DosSetDefaultDisk(drive);
    }
    return DosSetCurrentDir(path);
}

ULONG QueryCurrentPath(char *buffer) {
    ULONG drive = 0;
    ULONG mappedDrives = 0;
    ULONG rc = DosQueryCurrentDisk(&drive, &mappedDrives);
    if (rc != NO_ERROR) return rc;
    buffer[0] = static_cast<char>('A' + drive - 1);
    buffer[1] = ':';
    buffer[2] = '\\';
    buffer[3] = '\0'; // a string even when the directory cannot be read
    // DosQueryCurrentDir leaves out the drive and leading backslash, so it writes behind the three
    // characters already stored and gets only the remaining space.
    ULONG room = CCHMAXPATH - 3;
    return DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(buffer + 3), &room);
}
