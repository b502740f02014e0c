// The unpack worker: extracts the installer package into the target directory, from the
// stub's own archive or, when that lacks it, from an archive beside the stub.
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSPROCESS
#include <os2.h>

#include <stdint.h>

const uint16_t INSTALLER_PACKAGE = 30000;
const ULONG INSTALLER_FILE_COUNT = 5;
// The installer's files, in the order they are deleted.
extern const char *const INSTALLER_FILES[INSTALLER_FILE_COUNT];

// Thread procedure; arg is the address of the target directory. Posts WM_USER with the result
// code to ResultWindow and ends.
void APIENTRY UnpackWorker(ULONG_PTR arg);

// Extracts INSTALLER_PACKAGE of the archive at archivePath into targetDir (which becomes the
// current directory) and probes the unpacked VORNIX.EXE; a rejected installer is deleted.
// The extraction is all or nothing: when an entry is begun and not written completely, every
// file it created is removed and the result is the cause's code: ERROR_DISK_FULL,
// ERROR_WRITE_FAULT, ERROR_READ_FAULT, SFXERR_NO_MEMORY, or ERROR_INVALID_DATA for damaged data,
// data that do not keep to their declared size and data that do not match their checksum.
// An entry refused for its name or length,
// or whose file cannot be created (but for a full disk), is skipped.
ULONG ExtractInstaller(PCSZ archivePath, PCSZ targetDir);

// Tries ExtractInstaller on each normal file in directory that matches pattern until one
// succeeds: 0, else ERROR_FILE_NOT_FOUND when nothing matched or every candidate failed, or the
// code of the directory search.
ULONG SearchAndUnpack(PCSZ directory, PCSZ pattern, PCSZ targetDir);

// The worker's whole job without the thread and the message: what UnpackWorker posts.
ULONG UnpackInstaller(PCSZ targetDir);
